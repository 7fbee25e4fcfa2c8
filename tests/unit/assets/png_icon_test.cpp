/*
 * Decodes the fixture's 32 by 32 PNG mark into top-down RGBA rows, and checks that truncated,
 * empty or non-PNG input is an error.
 */
#include <gtest/gtest.h>

#include "fixture.h"

using namespace assets_test;

TEST(PngIcon, DecodesToRgbaRowsTopDown) {
    const std::string png = read_file(kUiDir / "img/mark.png");
    auto icon = shell::decode_png_icon({reinterpret_cast<const std::uint8_t*>(png.data()), png.size()});
    ASSERT_TRUE(icon) << icon.error();
    EXPECT_EQ(icon->width, 32);
    EXPECT_EQ(icon->height, 32);
    ASSERT_EQ(icon->rgba.size(), 32u * 32u * 4u);
    // The mark's corners are transparent and its middle is opaque.
    EXPECT_EQ(icon->rgba[3], 0);
    // Row 16, column 16: (16 × 32 + 16) × 4 = 2112, and +3 is that pixel's alpha.
    const std::size_t middle = (16 * 32 + 16) * 4;
    EXPECT_EQ(icon->rgba[middle + 3], 255);
}

TEST(PngIcon, BrokenInputIsAnError) {
    const std::string png = read_file(kUiDir / "img/mark.png");
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(png.data());
    EXPECT_FALSE(shell::decode_png_icon({bytes, png.size() / 2}));
    // Eight bytes is just the PNG signature, with no image data after it.
    EXPECT_FALSE(shell::decode_png_icon({bytes, 8}));
    EXPECT_FALSE(shell::decode_png_icon({}));
    const std::string jpeg = read_file(kUiDir / "logo.jpg");
    EXPECT_FALSE(shell::decode_png_icon({reinterpret_cast<const std::uint8_t*>(jpeg.data()), jpeg.size()}));
}
