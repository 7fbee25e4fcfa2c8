/*
 * Seals a session token with libsodium's secretbox under a key from the KeyStore and writes it as
 * the prefix plus base64 of the nonce followed by the box. Opening reverses this, trying each key
 * the store offers until one authenticates.
 */
#include "data/token_box.h"

#include <sodium.h>

#include <vector>

#include "shell/base64.h"

namespace glimra {

bool is_protected_token(std::string_view stored) { return stored.starts_with(kProtectedTokenPrefix); }

std::expected<std::string, std::string> protect_token(std::string_view token, KeyStore& keys) {
    if (sodium_init() < 0) return std::unexpected(std::string("No random source"));
    auto key = key_for_new_token(keys);
    if (!key) return std::unexpected(key.error());

    // One buffer holds the random nonce first and the box (MAC plus ciphertext) after it, so the
    // base64 covers both; a 10-byte token gives 24 + 16 + 10 = 50 bytes.
    std::vector<unsigned char> sealed(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES +
                                      token.size());
    unsigned char* nonce = sealed.data();
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    // An empty token still needs a real pointer to pass, and with length zero none of it is read.
    static const unsigned char nothing = 0;
    const auto* message =
        token.empty() ? &nothing : reinterpret_cast<const unsigned char*>(token.data());
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES, message, token.size(), nonce,
                          key->bytes.data());

    std::string text(sodium_base64_ENCODED_LEN(sealed.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(text.data(), text.size(), sealed.data(), sealed.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    // sodium_base64_ENCODED_LEN counts the terminating zero that sodium_bin2base64 writes, so the
    // text is one shorter.
    text.resize(text.size() - 1);  // the terminating zero
    return std::string(kProtectedTokenPrefix) + text;
}

std::optional<std::string> open_token(std::string_view stored, KeyStore& keys) {
    if (!is_protected_token(stored)) return std::string(stored);
    if (sodium_init() < 0) return std::nullopt;
    stored.remove_prefix(kProtectedTokenPrefix.size());

    auto sealed = shell::decode_base64(stored);
    // Anything shorter than a nonce and a MAC cannot be a box, and this check also keeps the
    // length subtractions below from wrapping.
    if (!sealed || sealed->size() < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) return std::nullopt;
    const unsigned char* nonce = sealed->data();
    const unsigned char* box = nonce + crypto_secretbox_NONCEBYTES;
    const std::size_t box_length = sealed->size() - crypto_secretbox_NONCEBYTES;

    std::string token(box_length - crypto_secretbox_MACBYTES, '\0');
    // A wrong key fails authentication, so the first key that opens the box gives the token; none
    // opening gives nothing.
    for (const TokenKey& key : keys.keys_to_open()) {
        if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(token.data()), box,
                                       box_length, nonce, key.bytes.data()) == 0) {
            return token;
        }
    }
    return std::nullopt;
}

}  // namespace glimra
