#pragma once
// A minisign secret-key file, opened with its password when it has one.
#include <array>
#include <cstdint>
#include <expected>
#include <string>

namespace glimra::tools {

struct SecretKey {
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 64> secret_key{};  // libsodium's Ed25519 secret key (seed and public half)
};

// `password` is used only for a key encrypted with scrypt.
std::expected<SecretKey, std::string> read_secret_key(const std::string& file_text, const std::string& password);

bool secret_key_is_encrypted(const std::string& file_text);

}  // namespace glimra::tools
