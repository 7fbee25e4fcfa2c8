/*
 * Parses a minisign secret-key file. key_line checks the comment line, then base64-decodes the
 * second line and checks its fixed 158-byte length and algorithm markers. read_secret_key undoes
 * scrypt encryption when bytes 2 and 3 say so, checks the BLAKE2b checksum, and confirms the
 * stored key against its own seed before copying out the key id and secret key.
 * secret_key_is_encrypted reads the same two bytes so the caller knows whether to read a password
 * first.
 */
#include "secret_key.h"

#include <sodium.h>

#include <cstring>
#include <vector>

#include "shell/base64.h"

namespace glimra::tools {
namespace {

// The decoded key line: algorithms, scrypt parameters and the (maybe encrypted) key.
constexpr std::size_t kSaltAt = 6, kOpsAt = 38, kMemAt = 46, kKeyAt = 54, kKeyBytes = 104, kFileBytes = 158;

std::expected<std::vector<std::uint8_t>, std::string> key_line(const std::string& text) {
    auto first = text.find('\n');
    if (first == std::string::npos || !text.starts_with("untrusted comment:"))
        return std::unexpected(std::string("secret key: not a minisign secret-key file"));
    // Only the second line is used. A trailing \r is removed so files with CRLF line ends decode
    // too.
    std::string line = text.substr(first + 1);
    line = line.substr(0, line.find('\n'));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    auto decoded = shell::decode_base64(line);
    if (!decoded || decoded->size() != kFileBytes)
        return std::unexpected(std::string("secret key: the key line is not a minisign secret key"));
    const auto& bytes = *decoded;
    if (bytes[0] != 'E' || bytes[1] != 'd' || bytes[4] != 'B' || bytes[5] != '2')
        return std::unexpected(std::string("secret key: not an Ed25519 key with a BLAKE2b checksum"));
    return bytes;
}

// Reads from the highest address down, so at[0] ends as the least significant byte: 01 00 00 00 00
// 00 00 00 gives 1.
std::uint64_t little_endian(const std::uint8_t* at) {
    std::uint64_t value = 0;
    for (int i = 7; i >= 0; --i) value = (value << 8) | at[i];
    return value;
}

}  // namespace

bool secret_key_is_encrypted(const std::string& file_text) {
    auto bytes = key_line(file_text);
    return bytes && (*bytes)[2] == 'S' && (*bytes)[3] == 'c';
}

std::expected<SecretKey, std::string> read_secret_key(const std::string& file_text, const std::string& password) {
    auto bytes = key_line(file_text);
    if (!bytes) return std::unexpected(bytes.error());
    std::uint8_t* key = bytes->data() + kKeyAt;
    const bool encrypted = (*bytes)[2] == 'S' && (*bytes)[3] == 'c';
    if (encrypted) {
        std::array<std::uint8_t, kKeyBytes> stream{};
        if (crypto_pwhash_scryptsalsa208sha256(stream.data(), stream.size(), password.data(), password.size(),
                                               bytes->data() + kSaltAt, little_endian(bytes->data() + kOpsAt),
                                               little_endian(bytes->data() + kMemAt)) != 0)
            return std::unexpected(std::string("secret key: scrypt failed (not enough memory?)"));
        // XOR with the scrypt output decrypts all 104 bytes at once: key id, secret key and
        // checksum.
        for (std::size_t i = 0; i < kKeyBytes; ++i) key[i] ^= stream[i];
        sodium_memzero(stream.data(), stream.size());
    } else if ((*bytes)[2] != 0 || (*bytes)[3] != 0) {
        return std::unexpected(std::string("secret key: unknown key encryption"));
    }
    // The checksum covers the algorithm, the key id and the key: a wrong password shows here.
    // minisign leaves it zero in a key without a password.
    std::array<std::uint8_t, 32> checksum{};
    // The checksum is skipped only for an unencrypted key whose stored checksum is all zero.
    const bool unchecked = !encrypted && sodium_is_zero(key + 72, checksum.size());
    crypto_generichash_state state;
    crypto_generichash_init(&state, nullptr, 0, checksum.size());
    // The checksum input is the two signature-algorithm bytes, then the 8-byte key id and 64-byte
    // secret key that start at key.
    crypto_generichash_update(&state, bytes->data(), 2);
    crypto_generichash_update(&state, key, 72);
    crypto_generichash_final(&state, checksum.data(), checksum.size());
    if (!unchecked && sodium_memcmp(checksum.data(), key + 72, checksum.size()) != 0)
        return std::unexpected(std::string("secret key: wrong password or damaged key"));
    // The secret key carries its public half: it must be the one its seed gives.
    std::array<std::uint8_t, crypto_sign_PUBLICKEYBYTES> public_key{};
    std::array<std::uint8_t, crypto_sign_SECRETKEYBYTES> derived{};
    // The first 32 bytes of the stored secret key are its seed. Rebuilding the whole 64-byte key
    // from the seed must reproduce what is stored, public half included.
    crypto_sign_seed_keypair(public_key.data(), derived.data(), key + 8);
    const bool matches = sodium_memcmp(derived.data(), key + 8, derived.size()) == 0;
    sodium_memzero(derived.data(), derived.size());
    if (!matches) return std::unexpected(std::string("secret key: wrong password or damaged key"));
    SecretKey out;
    // key[0..8] is the key id and key[8..72] the secret key, matching the layout the checksum was
    // computed over.
    std::memcpy(out.key_id.data(), key, 8);
    std::memcpy(out.secret_key.data(), key + 8, 64);
    sodium_memzero(bytes->data(), bytes->size());
    return out;
}

}  // namespace glimra::tools
