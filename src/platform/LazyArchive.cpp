// The functions of libarchive the archive layer calls (archive/Archive.cpp, ArchiveCreate.cpp),
// forwarded to the library opened on first use (LazyLibrary.h).
#include <archive.h>
#include <archive_entry.h>
#include <cstdlib>
#include <ctime>

#include "platform/LazyLibrary.h"

// Each row gives a function's result type, name, parameter list and argument list; the inner
// parentheses keep their commas within one macro argument. KORV_LAZY_LIBRARY expands the list
// three times, into index constants, name strings and forwarders, so a row's position ties the
// three together: archive_read_new is row 0 and archive_read_free row 1, so k_archive_read_free is
// 1 and names[1] is "archive_read_free". Rows may be reordered freely, but one whose name the
// library does not export makes the whole Load fail. A line comment inside the list would swallow
// the rows after it, because the backslashes join the lines first.
#define KORV_ARCHIVE_FUNCTIONS(X, L)                                                                                                   \
    X(L, struct archive*, archive_read_new, (void), ())                                                                                \
    X(L, int, archive_read_free, (struct archive* a), (a))                                                                             \
    X(L, int, archive_read_support_filter_all, (struct archive* a), (a))                                                               \
    X(L, int, archive_read_support_format_all, (struct archive* a), (a))                                                               \
    X(L, int, archive_read_support_format_raw, (struct archive* a), (a))                                                               \
    X(L, int, archive_read_support_format_zip, (struct archive* a), (a))                                                               \
    X(L, int, archive_read_add_passphrase, (struct archive* a, const char* passphrase), (a, passphrase))                               \
    X(L, int, archive_read_set_passphrase_callback, (struct archive* a, void* client_data, archive_passphrase_callback* callback),     \
      (a, client_data, callback))                                                                                                      \
    X(L, int, archive_read_open_filename, (struct archive* a, const char* filename, size_t block_size), (a, filename, block_size))     \
    X(L, int, archive_read_open_filenames, (struct archive* a, const char** filenames, size_t block_size), (a, filenames, block_size)) \
    X(L, int, archive_read_next_header, (struct archive* a, struct archive_entry** entry), (a, entry))                                 \
    X(L, la_ssize_t, archive_read_data, (struct archive* a, void* buffer, size_t size), (a, buffer, size))                             \
    X(L, int, archive_read_data_block, (struct archive* a, const void** buffer, size_t* size, la_int64_t* offset),                     \
      (a, buffer, size, offset))                                                                                                       \
    X(L, int, archive_read_has_encrypted_entries, (struct archive* a), (a))                                                            \
    X(L, int, archive_read_set_option, (struct archive* a, const char* m, const char* o, const char* v), (a, m, o, v))                 \
    X(L, struct archive*, archive_write_new, (void), ())                                                                               \
    X(L, int, archive_write_free, (struct archive* a), (a))                                                                            \
    X(L, int, archive_write_set_format_zip, (struct archive* a), (a))                                                                  \
    X(L, int, archive_write_set_options, (struct archive* a, const char* options), (a, options))                                       \
    X(L, int, archive_write_set_passphrase, (struct archive* a, const char* passphrase), (a, passphrase))                              \
    X(L, int, archive_write_set_passphrase_callback, (struct archive* a, void* client_data, archive_passphrase_callback* callback),    \
      (a, client_data, callback))                                                                                                      \
    X(L, int, archive_write_open_fd, (struct archive* a, int fd), (a, fd))                                                             \
    X(L, int, archive_write_header, (struct archive* a, struct archive_entry* entry), (a, entry))                                      \
    X(L, la_ssize_t, archive_write_data, (struct archive* a, const void* buffer, size_t size), (a, buffer, size))                      \
    X(L, int, archive_write_close, (struct archive* a), (a))                                                                           \
    X(L, int, archive_errno, (struct archive* a), (a))                                                                                 \
    X(L, const char*, archive_error_string, (struct archive* a), (a))                                                                  \
    X(L, int, archive_format, (struct archive* a), (a))                                                                                \
    X(L, struct archive_entry*, archive_entry_new, (void), ())                                                                         \
    X(L, void, archive_entry_free, (struct archive_entry* e), (e))                                                                     \
    X(L, const char*, archive_entry_pathname, (struct archive_entry* e), (e))                                                          \
    X(L, const char*, archive_entry_pathname_utf8, (struct archive_entry* e), (e))                                                     \
    X(L, const char*, archive_entry_symlink, (struct archive_entry* e), (e))                                                           \
    X(L, const char*, archive_entry_hardlink, (struct archive_entry* e), (e))                                                          \
    X(L, mode_t, archive_entry_filetype, (struct archive_entry* e), (e))                                                               \
    X(L, mode_t, archive_entry_perm, (struct archive_entry* e), (e))                                                                   \
    X(L, la_int64_t, archive_entry_size, (struct archive_entry* e), (e))                                                               \
    X(L, int, archive_entry_size_is_set, (struct archive_entry* e), (e))                                                               \
    X(L, int, archive_entry_sparse_count, (struct archive_entry* e), (e))                                                              \
    X(L, time_t, archive_entry_mtime, (struct archive_entry* e), (e))                                                                  \
    X(L, long, archive_entry_mtime_nsec, (struct archive_entry* e), (e))                                                               \
    X(L, int, archive_entry_mtime_is_set, (struct archive_entry* e), (e))                                                              \
    X(L, int, archive_entry_is_encrypted, (struct archive_entry* e), (e))                                                              \
    X(L, void, archive_entry_copy_pathname, (struct archive_entry* e, const char* name), (e, name))                                    \
    X(L, void, archive_entry_copy_symlink, (struct archive_entry* e, const char* target), (e, target))                                 \
    X(L, void, archive_entry_copy_stat, (struct archive_entry* e, const struct stat* st), (e, st))

// Defines ArchiveLibrary() and one extern "C" forwarder for each row, so callers link against the
// usual libarchive names. The static object inside ArchiveLibrary() is built on the first call and
// only stores pointers then; the library itself is opened by Load or Function. A call of
// archive_read_new() runs Function(0), casts the pointer to the type of the declared function and
// calls it. The lookup goes through the handle from dlopen, so it finds the library's function and
// not the forwarder of the same name, which would call itself without end.
KORV_LAZY_LIBRARY(platform::ArchiveLibrary, KORV_ARCHIVE_SONAME, KORV_ARCHIVE_FUNCTIONS)

bool platform::LoadArchive(QString* error) { return ArchiveLibrary().Load(error); }

// Setting TZ to a fixed value lets the C library see on later conversions that the zone has not
// changed and keep the rules it has loaded. The leading colon marks the rest as the path of a zone
// file, and tzset reads it here, once the variable is in place. Should setenv fail, TZ stays unset
// and times still convert correctly, only with the repeated look at the file. Child processes that
// inherit the environment see the new TZ as well.
void platform::PinTimeZone()
{
    // A zone chosen in the environment wins and nothing is changed. The test is for presence and
    // not for content: an empty TZ, which means UTC, gives a non-null pointer and is kept too. The
    // return also skips tzset, which costs nothing in correctness because mktime sets up the zone
    // itself.
    if (std::getenv("TZ"))
        return;
    ::setenv("TZ", ":/etc/localtime", 0);
    ::tzset();
}
