#include "platform/LazyLibrary.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>

namespace platform {

TLazyLibrary::TLazyLibrary(const char* soname, const char* const* names, std::size_t count)
    : FSoname(soname), FNames(names), FCount(count)
{
}

void TLazyLibrary::Open()
{
    const std::string prefix = std::string(FSoname) + " could not be loaded: ";
    // RTLD_NOW: a symbol missing in the library's own dependencies is found here, where it can
    // be reported, rather than ending the process at the first call.  RTLD_LOCAL: its symbols
    // stay out of the global scope, as they were while it was linked only by the program.
    // Kept open for the rest of the process, as a linked library would be.
    void* handle = dlopen(FSoname, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = dlerror();
        FError = prefix + (why ? why : "not found");
        return;
    }
    auto functions = std::make_unique<void*[]>(FCount);
    for (std::size_t i = 0; i < FCount; ++i) {
        dlerror();
        functions[i] = dlsym(handle, FNames[i]);
        if (!functions[i]) {
            const char* why = dlerror();
            FError = prefix + (why ? why : std::string("no function ") + FNames[i]);
            dlclose(handle);
            return;
        }
    }
    FFunctions = std::move(functions);
}

bool TLazyLibrary::Load(QString* error)
{
    std::call_once(FOnce, [this] { Open(); });
    if (FError.empty())
        return true;
    if (error)
        *error = QString::fromLocal8Bit(FError);
    return false;
}

void* TLazyLibrary::Function(std::size_t index)
{
    std::call_once(FOnce, [this] { Open(); });
    if (FError.empty())
        return FFunctions[index];
    std::fprintf(stderr, "%s: %s (needed for %s)\n", program_invocation_short_name, FError.c_str(), FNames[index]);
    std::fflush(stderr);
    std::abort();
}

} // namespace platform
