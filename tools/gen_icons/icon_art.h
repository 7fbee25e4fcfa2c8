#pragma once
// The application icon, drawn from geometry so every size is exact and the output is
// the same on every run.
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

namespace glimra::icons {

// RGBA pixels, rows top down, of the mark at size x size.
std::vector<std::uint8_t> draw_mark(int size);

// An 8-bit RGBA PNG of those pixels, with no time or text chunks.
std::expected<std::string, std::string> encode_png(const std::vector<std::uint8_t>& rgba, int size);

// An .ico whose entries are PNG images of the given sizes, in order.
std::expected<std::string, std::string> encode_ico(const std::vector<int>& sizes);

inline const std::vector<int> kIcoSizes{16, 24, 32, 48, 64, 256};

}  // namespace glimra::icons
