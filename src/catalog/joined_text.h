#pragma once
#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>

namespace glimra::catalog_detail {

// Concatenates constant texts at compile time into storage that lives for the whole run,
// so the catalog can be constant-initialised and read from any thread without a first-use race.
template <const std::string_view&... Parts>
struct JoinedText {
    static constexpr std::size_t size = (Parts.size() + ... + 0);
    static constexpr std::array<char, size + 1> storage = [] {
        std::array<char, size + 1> out{};
        std::size_t at = 0;
        ((std::ranges::copy(Parts, out.begin() + at), at += Parts.size()), ...);
        return out;
    }();
    static constexpr std::string_view value{storage.data(), size};
};

template <const std::string_view&... Parts>
inline constexpr std::string_view joined_text = JoinedText<Parts...>::value;

}  // namespace glimra::catalog_detail
