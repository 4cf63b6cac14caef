// The functions of libcrypto the checksums call (operations/Checksum.cpp: MD5 and SHA-1),
// forwarded to the library opened on first use (LazyLibrary.h).
#include <openssl/evp.h>

#include "platform/LazyLibrary.h"

// EVP_MD_fetch first appeared in OpenSSL 3.0, so with an older libcrypto its lookup fails and
// LoadCrypto returns false, even though the other functions are there.
#define KORV_CRYPTO_FUNCTIONS(X, L)                                                                                               \
    X(L, EVP_MD*, EVP_MD_fetch, (OSSL_LIB_CTX* ctx, const char* algorithm, const char* properties), (ctx, algorithm, properties)) \
    X(L, EVP_MD_CTX*, EVP_MD_CTX_new, (void), ())                                                                                 \
    X(L, void, EVP_MD_CTX_free, (EVP_MD_CTX* ctx), (ctx))                                                                         \
    X(L, int, EVP_DigestInit_ex, (EVP_MD_CTX* ctx, const EVP_MD* type, ENGINE* impl), (ctx, type, impl))                          \
    X(L, int, EVP_DigestUpdate, (EVP_MD_CTX* ctx, const void* data, size_t count), (ctx, data, count))                            \
    X(L, int, EVP_DigestFinal_ex, (EVP_MD_CTX* ctx, unsigned char* md, unsigned int* size), (ctx, md, size))

// The index constants sit in an unnamed namespace and start at 0 again here, so they are
// independent of the other libraries' lists; EVP_DigestUpdate is 4, the place of its name in the
// array.
KORV_LAZY_LIBRARY(platform::CryptoLibrary, KORV_CRYPTO_SONAME, KORV_CRYPTO_FUNCTIONS)

bool platform::LoadCrypto(QString* error) { return CryptoLibrary().Load(error); }
