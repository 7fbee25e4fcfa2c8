#pragma once
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace gen_icons {

enum class PixelLayout { rgb, rgba };

// Writes 8-bit, non-interlaced PNG with no time or text chunks, so the file depends on the
// pixels alone.
std::expected<void, std::string> write_png(const std::filesystem::path& path, int width, int height,
                                           PixelLayout layout, const std::vector<std::uint8_t>& pixels);

}  // namespace gen_icons
