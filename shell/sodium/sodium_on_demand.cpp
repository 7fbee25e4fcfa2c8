// The libsodium functions the program uses, each loading the library the first time one of
// them is called. A later start that only signals the running instance never calls one, so
// it never loads the library. Linked in place of libsodium itself.
#include <sodium.h>

#include "shell/on_demand_library.h"

namespace {

// The template arguments take this constant's address, not its value, to identify the library for
// on_demand_library and on_demand_function.
constexpr const char* kSodiumLibrary = "libsodium.so.23";

// A null result is taken by sodium_init below to mean that the library could not be loaded.
void* sodium_library() { return shell::on_demand_library<&kSodiumLibrary>(); }

// Declared is the address of the header's own declaration and gives the type the resolved symbol
// is called through. name must be that same function's exported symbol.
template <auto Declared>
auto library_function(const char* name) {
    return shell::on_demand_function<&kSodiumLibrary, Declared>(name);
}

}  // namespace

extern "C" {

// Only this wrapper checks the load. On failure it returns -1, as a failed libsodium init does, so
// callers that test for a negative result stop before calling any other wrapper.
int sodium_init(void) {
    if (!sodium_library()) return -1;
    return library_function<&::sodium_init>("sodium_init")();
}

// These definitions carry libsodium's names with C linkage, so callers' references bind to them.
// Each one forwards its arguments unchanged to the resolved function.
void randombytes_buf(void* const buf, const size_t size) {
    library_function<&::randombytes_buf>("randombytes_buf")(buf, size);
}

uint32_t randombytes_random(void) { return library_function<&::randombytes_random>("randombytes_random")(); }

uint32_t randombytes_uniform(const uint32_t upper_bound) {
    return library_function<&::randombytes_uniform>("randombytes_uniform")(upper_bound);
}

int crypto_secretbox_easy(unsigned char* c, const unsigned char* m, unsigned long long mlen,
                          const unsigned char* n, const unsigned char* k) {
    return library_function<&::crypto_secretbox_easy>("crypto_secretbox_easy")(c, m, mlen, n, k);
}

int crypto_secretbox_open_easy(unsigned char* m, const unsigned char* c, unsigned long long clen,
                               const unsigned char* n, const unsigned char* k) {
    return library_function<&::crypto_secretbox_open_easy>("crypto_secretbox_open_easy")(m, c, clen, n, k);
}

void crypto_secretbox_keygen(unsigned char k[crypto_secretbox_KEYBYTES]) {
    library_function<&::crypto_secretbox_keygen>("crypto_secretbox_keygen")(k);
}

int sodium_base642bin(unsigned char* const bin, const size_t bin_maxlen, const char* const b64,
                      const size_t b64_len, const char* const ignore, size_t* const bin_len,
                      const char** const b64_end, const int variant) {
    return library_function<&::sodium_base642bin>("sodium_base642bin")(bin, bin_maxlen, b64, b64_len, ignore,
                                                                       bin_len, b64_end, variant);
}

char* sodium_bin2base64(char* const b64, const size_t b64_maxlen, const unsigned char* const bin,
                        const size_t bin_len, const int variant) {
    return library_function<&::sodium_bin2base64>("sodium_bin2base64")(b64, b64_maxlen, bin, bin_len, variant);
}

void sodium_memzero(void* const pnt, const size_t len) {
    library_function<&::sodium_memzero>("sodium_memzero")(pnt, len);
}

int crypto_generichash(unsigned char* out, size_t outlen, const unsigned char* in, unsigned long long inlen,
                       const unsigned char* key, size_t keylen) {
    return library_function<&::crypto_generichash>("crypto_generichash")(out, outlen, in, inlen, key, keylen);
}

// Returns the library's result unchanged, where 0 means the signature matches; the minisign checks
// rely on that.
int crypto_sign_verify_detached(const unsigned char* sig, const unsigned char* m, unsigned long long mlen,
                                const unsigned char* pk) {
    return library_function<&::crypto_sign_verify_detached>("crypto_sign_verify_detached")(sig, m, mlen, pk);
}

}  // extern "C"
