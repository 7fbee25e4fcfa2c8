#pragma once
#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace shell {

struct MinisignPublicKey {
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 32> public_key{};
};

// Reads the updater's key setting: base64 of the two-line minisign public-key file.
std::expected<MinisignPublicKey, std::string> parse_minisign_public_key(std::string_view setting);

}  // namespace shell
