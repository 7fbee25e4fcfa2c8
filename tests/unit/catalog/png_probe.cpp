/*
 * Reads PNG data for the catalog tests at two depths. read_png_header parses the fixed leading
 * bytes by hand and reports the IHDR fields as written. decode_png has libpng's simplified API
 * decode the whole image into 8-bit RGBA.
 */
#include "png_probe.h"

#include <png.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <iterator>

namespace catalog_test {
namespace {

std::uint32_t big_endian_u32(std::span<const std::uint8_t> bytes, std::size_t at) {
    return (std::uint32_t{bytes[at]} << 24) | (std::uint32_t{bytes[at + 1]} << 16) |
           (std::uint32_t{bytes[at + 2]} << 8) | std::uint32_t{bytes[at + 3]};
}

}  // namespace

std::optional<PngHeader> read_png_header(std::span<const std::uint8_t> bytes) {
    constexpr std::array<std::uint8_t, 8> signature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    // The signature, chunk length, chunk type and the 13 IHDR data bytes end at offset 29; the
    // size check also wants room for the 4-byte CRC after them, which is not verified.
    constexpr std::size_t ihdr_end = 8 + 4 + 4 + 13;
    if (bytes.size() < ihdr_end + 4) return std::nullopt;
    if (!std::equal(signature.begin(), signature.end(), bytes.begin())) return std::nullopt;
    // The IHDR length field must read 13; any other value rejects the bytes.
    if (big_endian_u32(bytes, 8) != 13) return std::nullopt;
    if (!std::equal(bytes.begin() + 12, bytes.begin() + 16, "IHDR")) return std::nullopt;
    // Offsets 26 and 27 (compression and filter method) are skipped; interlace is read from 28.
    return PngHeader{
        .width = big_endian_u32(bytes, 16),
        .height = big_endian_u32(bytes, 20),
        .bit_depth = bytes[24],
        .color_type = bytes[25],
        .interlace = bytes[28],
    };
}

std::optional<DecodedPng> decode_png(std::span<const std::uint8_t> bytes) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return std::nullopt;
    // Set after begin_read so libpng converts whatever the file holds into RGBA, which makes
    // PNG_IMAGE_SIZE width × height × 4 bytes.
    image.format = PNG_FORMAT_RGBA;
    DecodedPng out{.width = image.width, .height = image.height, .rgba = {}};
    out.rgba.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr)) {
        png_image_free(&image);
        return std::nullopt;
    }
    return out;
}

std::vector<std::uint8_t> read_file_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace catalog_test
