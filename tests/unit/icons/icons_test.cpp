/*
 * Checks the committed icon files in ICONS_DIR against draw_mark, the generator's pixel output:
 * each PNG must decode to the same RGBA bytes, the ICO must list six PNG entries with the expected
 * header fields, and sample pixels of the mark are pinned.
 */
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "icon_art.h"
#include "shell/assets.h"

namespace {

const std::filesystem::path kIcons = ICONS_DIR;

std::string read_file(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

std::expected<shell::Icon, std::string> decode(std::string_view png) {
    return shell::decode_png_icon({reinterpret_cast<const std::uint8_t*>(png.data()), png.size()});
}

// Little-endian read, as the ICO format stores its fields: bytes 06 00 at `at` give 6.
unsigned u16(const std::string& bytes, std::size_t at) {
    return static_cast<unsigned char>(bytes[at]) | static_cast<unsigned char>(bytes[at + 1]) << 8;
}

std::uint32_t u32(const std::string& bytes, std::size_t at) { return u16(bytes, at) | u16(bytes, at + 2) << 16; }

}  // namespace

TEST(Icons, CommittedPngsAreTheGeneratorsDrawing) {
    for (auto [name, size] : {std::pair{"32x32.png", 32}, std::pair{"128x128.png", 128},
                              std::pair{"128x128@2x.png", 256}}) {
        SCOPED_TRACE(name);
        auto icon = decode(read_file(kIcons / name));
        ASSERT_TRUE(icon) << icon.error();
        EXPECT_EQ(icon->width, size);
        EXPECT_EQ(icon->height, size);
        EXPECT_EQ(icon->rgba, glimra::icons::draw_mark(size)) << "icons/ is stale: build the update_icons target";
    }
}

// The 6-byte ICO header is reserved 0, type 1 for an icon, then the entry count; 16-byte entries
// follow, so the third starts at 6 + 16 * 2 = 38.
TEST(Icons, IcoHoldsSixPngEntriesOfTheListedSizes) {
    const std::string ico = read_file(kIcons / "icon.ico");
    ASSERT_GE(ico.size(), 6u);
    EXPECT_EQ(u16(ico, 0), 0u);
    EXPECT_EQ(u16(ico, 2), 1u);
    ASSERT_EQ(u16(ico, 4), 6u);
    const int sizes[] = {16, 24, 32, 48, 64, 256};
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(sizes[i]);
        const std::size_t entry = 6 + 16 * static_cast<std::size_t>(i);
        const int width = static_cast<unsigned char>(ico[entry]);
        // A width byte of 0 stands for 256, which one byte cannot hold.
        EXPECT_EQ(width == 0 ? 256 : width, sizes[i]);
        EXPECT_EQ(u16(ico, entry + 4), 1u);   // planes
        EXPECT_EQ(u16(ico, entry + 6), 32u);  // bits per pixel
        // Entry bytes 8 and 12 hold the image's length and its offset from the start of the file.
        const std::uint32_t length = u32(ico, entry + 8);
        const std::uint32_t offset = u32(ico, entry + 12);
        // Checked before substr so a bad entry fails the test instead of slicing past the file.
        ASSERT_LE(std::size_t{offset} + length, ico.size());
        auto image = decode(std::string_view(ico).substr(offset, length));
        ASSERT_TRUE(image) << image.error();
        EXPECT_EQ(image->width, sizes[i]);
        EXPECT_EQ(image->rgba, glimra::icons::draw_mark(sizes[i]));
    }
}

TEST(Icons, MarkIsOnTheDarkBackgroundWithTransparentCorners) {
    const auto pixels = glimra::icons::draw_mark(64);
    // Pixels are row-major RGBA, so (x, y) starts at byte (y * 64 + x) * 4.
    auto at = [&](int x, int y) { return &pixels[(static_cast<std::size_t>(y) * 64 + x) * 4]; };
    EXPECT_EQ(at(0, 0)[3], 0);                        // rounded-off corner
    const std::uint8_t* edge = at(32, 4);            // inside the square, outside the mark
    // 0x0d, 0x14, 0x18 are 13, 20, 24, the same colour the main window uses as its background.
    EXPECT_EQ((std::array{edge[0], edge[1], edge[2], edge[3]}), (std::array<std::uint8_t, 4>{0x0d, 0x14, 0x18, 255}));
}
