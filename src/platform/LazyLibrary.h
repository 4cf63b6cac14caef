// Libraries opened on first use instead of at start: libssh (SFTP sites), libarchive (archives)
// and libcrypto (MD5 and SHA-1 sums).  Linked, they and what they bring (the Kerberos
// libraries, libxml2, nettle, the compressors) would be mapped and relocated at every start,
// before main() runs, for features most starts never touch.
//
// Each function of such a library that the program calls is defined here under the library's
// own name (LazySsh.cpp, LazyArchive.cpp, LazyCrypto.cpp), after the library's own header, so
// the compiler holds every definition to the real prototype; it forwards to the library's
// function.  The library is opened, and every function of its list looked up, once: by the
// first Load or the first call of any of its functions, from any thread.
//
// An operation that needs a library calls its Load first and takes false as its own failure,
// with the text given.  A forwarder called although the library could not be loaded has nothing
// to call: it ends the process with that text on stderr.
#pragma once

#include <QString>

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>

namespace platform {

// Opens the library, if not done yet.  False when it or one of the functions the program calls
// is missing, with *error (may be null) set to "<soname> could not be loaded: <why>".
bool LoadSsh(QString* error);
bool LoadArchive(QString* error);
bool LoadCrypto(QString* error);
// Names the zone the system uses now in TZ when TZ is unset, so that a time conversion finds it
// known: libarchive turns each ZIP entry's DOS time into a time with mktime, which, with TZ
// unset, looks at /etc/localtime again on every call (a tzset and an fstatat per entry).  The
// zone is then read once; a zone changed while the program runs is not followed.  Call before
// any thread starts (it sets the environment).
void PinTimeZone();

class TLazyLibrary {
public:
    // names[0..count) are the functions looked up when the library is opened; soname and names
    // must outlive the object (a literal and a static array).
    TLazyLibrary(const char* soname, const char* const* names, std::size_t count);
    TLazyLibrary(const TLazyLibrary&) = delete;
    TLazyLibrary& operator=(const TLazyLibrary&) = delete;

    const char* Soname() const { return FSoname; }
    // Opens the library once; false (every later time too) when it or a function is missing.
    bool Load(QString* error);
    // The function names[index], the library opened first when needed; ends the process with
    // Load's text on stderr when there is none.
    void* Function(std::size_t index);

private:
    void Open();

    const char* FSoname;
    const char* const* FNames;
    std::size_t FCount;
    std::once_flag FOnce;
    std::unique_ptr<void*[]> FFunctions;
    std::string FError; // empty once loaded
};

// The function `name` of the program's own module `file` (src/modules), the module opened once
// and kept open: it lies beside the executable, in <prefix>/lib/korvandel for an installed
// <prefix>/bin/korvandel, or, for the programs of the build tree (tests, benchmarks), in the
// folder the build puts it in.  Null when either is missing, with *error
// (may be null) set to "<file> could not be loaded: <why>".  Any thread.
void* ProgramModuleFunction(const char* file, const char* name, QString* error);

// The libraries of the program's functions, for code that forwards a few more of them.
TLazyLibrary& SshLibrary();
TLazyLibrary& ArchiveLibrary();
TLazyLibrary& CryptoLibrary();

} // namespace platform

// A list of forwarded functions is a macro LIST(X, L) giving X(L, result, name, (parameters),
// (arguments)) for each function.  KORV_LAZY_LIBRARY(library, soname, LIST), at global scope,
// defines `platform::TLazyLibrary& library()` (declared before) for the library of that soname
// and the list's functions, and a forwarder for each of them.
#define KORV_LAZY_LIBRARY(library, soname, list)                                                  \
    namespace {                                                                                 \
    enum : std::size_t { list(KORV_LAZY_INDEX, library) };                                      \
    }                                                                                           \
    platform::TLazyLibrary& library()                                                           \
    {                                                                                           \
        static const char* const names[] = {list(KORV_LAZY_NAME, library)};                     \
        static platform::TLazyLibrary lazy(soname, names, sizeof names / sizeof names[0]);      \
        return lazy;                                                                            \
    }                                                                                           \
    list(KORV_LAZY_FORWARD, library)

#define KORV_LAZY_INDEX(library, result, name, params, args) k_##name,
#define KORV_LAZY_NAME(library, result, name, params, args) #name,
#define KORV_LAZY_FORWARD(library, result, name, params, args)                                  \
    extern "C" result name params                                                               \
    {                                                                                           \
        return reinterpret_cast<decltype(&name)>(library().Function(k_##name)) args;            \
    }
