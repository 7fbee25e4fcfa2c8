#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

namespace catalog_test {

struct PngHeader {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int bit_depth = 0;
    int color_type = 0;
    int interlace = 0;
};

// The IHDR fields exactly as the file states them; nothing when the bytes do not start
// with a PNG signature and an IHDR chunk.
std::optional<PngHeader> read_png_header(std::span<const std::uint8_t> bytes);

struct DecodedPng {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;
};

// A full decode with libpng into RGBA; nothing when any part of the file is broken.
std::optional<DecodedPng> decode_png(std::span<const std::uint8_t> bytes);

std::vector<std::uint8_t> read_file_bytes(const std::filesystem::path& path);

}  // namespace catalog_test
