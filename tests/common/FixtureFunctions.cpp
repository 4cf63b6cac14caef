// Functions of libarchive and libcrypto that only the tests and benchmarks call, to make fixture
// archives (plain, and encrypted as the formats' own writers would): forwarded as the program's
// own are (platform/LazyLibrary.h), to the same libraries.
#include <archive.h>
#include <archive_entry.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include "platform/LazyLibrary.h"

// One entry for each function: X is the macro applied to it, L is handed through, then come the
// return type, the name, the parameter list and the argument list. Both lists keep their own
// parentheses, since a bare comma would split them into further macro arguments. The argument list
// repeats the parameter names in the same order: archive_write_open_filename declares a and file
// and passes (a, file).
#define KORV_FIXTURE_ARCHIVE_FUNCTIONS(X, L)                                                                                    \
    X(L, int, archive_write_set_format_by_name, (struct archive* a, const char* name), (a, name))                               \
    X(L, int, archive_write_add_filter_by_name, (struct archive* a, const char* name), (a, name))                               \
    X(L, int, archive_write_open_filename, (struct archive* a, const char* file), (a, file))                                    \
    X(L, struct archive_entry*, archive_entry_clear, (struct archive_entry* e), (e))                                            \
    X(L, void, archive_entry_set_filetype, (struct archive_entry* e, unsigned int type), (e, type))                             \
    X(L, void, archive_entry_set_perm, (struct archive_entry* e, mode_t perm), (e, perm))                                       \
    X(L, void, archive_entry_set_size, (struct archive_entry* e, la_int64_t size), (e, size))                                   \
    X(L, void, archive_entry_set_mtime, (struct archive_entry* e, time_t seconds, long nanoseconds), (e, seconds, nanoseconds)) \
    X(L, void, archive_entry_copy_hardlink, (struct archive_entry* e, const char* target), (e, target))

// A function that takes nothing has (void) as its parameters and () as its arguments, as
// EVP_sha256 does, so that its entry still fills all five places. PKCS5_PBKDF2_HMAC runs over
// several lines, which the backslashes join into one entry. The order of its eight arguments needs
// care: passlen, saltlen, iter and keylen are all int, so the compiler would not notice two of
// them swapped.
#define KORV_FIXTURE_CRYPTO_FUNCTIONS(X, L)                                                                               \
    X(L, int, RAND_bytes, (unsigned char* buf, int num), (buf, num))                                                      \
    X(L, unsigned char*, SHA256, (const unsigned char* data, size_t size, unsigned char* md), (data, size, md))           \
    X(L, const EVP_MD*, EVP_sha256, (void), ())                                                                           \
    X(L, int, PKCS5_PBKDF2_HMAC,                                                                                          \
      (const char* pass, int passlen, const unsigned char* salt, int saltlen, int iter, const EVP_MD* digest, int keylen, \
       unsigned char* out),                                                                                               \
      (pass, passlen, salt, saltlen, iter, digest, keylen, out))                                                          \
    X(L, const EVP_CIPHER*, EVP_aes_256_cbc, (void), ())                                                                  \
    X(L, EVP_CIPHER_CTX*, EVP_CIPHER_CTX_new, (void), ())                                                                 \
    X(L, void, EVP_CIPHER_CTX_free, (EVP_CIPHER_CTX* c), (c))                                                             \
    X(L, int, EVP_CIPHER_CTX_set_padding, (EVP_CIPHER_CTX* c, int pad), (c, pad))                                         \
    X(L, int, EVP_EncryptInit_ex,                                                                                         \
      (EVP_CIPHER_CTX* ctx, const EVP_CIPHER* cipher, ENGINE* impl, const unsigned char* key, const unsigned char* iv),   \
      (ctx, cipher, impl, key, iv))                                                                                       \
    X(L, int, EVP_EncryptUpdate, (EVP_CIPHER_CTX* ctx, unsigned char* out, int* outl, const unsigned char* in, int inl),  \
      (ctx, out, outl, in, inl))                                                                                          \
    X(L, int, EVP_EncryptFinal_ex, (EVP_CIPHER_CTX* ctx, unsigned char* out, int* outl), (ctx, out, outl))

namespace fixtures {
// Declared first because the macro calls below stand outside the namespace and use the qualified
// names, which C++ accepts only for a name the namespace already has.
platform::TLazyLibrary& ArchiveFunctions();
platform::TLazyLibrary& CryptoFunctions();
} // namespace fixtures

// The list goes in by its bare name: a function-like macro with no parentheses after it is not
// expanded, so the receiving macro can apply it to an X and L of its own. The soname is asked of
// the program's own library object, so a change made there reaches the fixtures too.
KORV_LAZY_LIBRARY(fixtures::ArchiveFunctions, platform::ArchiveLibrary().Soname(), KORV_FIXTURE_ARCHIVE_FUNCTIONS)
KORV_LAZY_LIBRARY(fixtures::CryptoFunctions, platform::CryptoLibrary().Soname(), KORV_FIXTURE_CRYPTO_FUNCTIONS)
