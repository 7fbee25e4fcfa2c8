#pragma once
// Base64 (the original alphabet, padded) to bytes, with whichever libsodium the caller links.
#include <sodium.h>

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace shell {

// The bytes that text spells; none when any character of it is neither base64 nor in
// `ignore`. Empty text is no bytes: libsodium declares its output pointer never null, and
// an empty vector's data() is null, so it is never asked.
inline std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text, const char* ignore = nullptr) {
    if (text.empty()) return std::vector<std::uint8_t>{};
    std::vector<std::uint8_t> out(text.size());
    std::size_t length = 0;
    if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), ignore, &length, nullptr,
                          sodium_base64_VARIANT_ORIGINAL) != 0)
        return std::nullopt;
    out.resize(length);
    return out;
}

}  // namespace shell
