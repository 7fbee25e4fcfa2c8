/*
 * Draws the application mark from geometry and encodes it as PNG and ICO bytes in memory.
 * draw_mark samples each pixel many times against three coverage tests: a rounded square that
 * bounds the icon, a diamond core and an open ring with a bar. Each sample takes the core colour
 * first, then the ring colour, else the background. encode_png passes the rows to libpng with an
 * output callback that appends to a string. encode_ico renders one PNG per requested size and
 * stores them behind a 6-byte header and one 16-byte directory entry each.
 */
#include "icon_art.h"

#include <png.h>

#include <algorithm>
#include <cmath>

namespace glimra::icons {
namespace {

struct Colour {
    double r, g, b;
};

constexpr Colour kBackground{0x0d / 255.0, 0x14 / 255.0, 0x18 / 255.0};
constexpr Colour kAccent{0x2f / 255.0, 0xd6 / 255.0, 0xa3 / 255.0};
constexpr Colour kGlow{0xb8 / 255.0, 0xff / 255.0, 0xe9 / 255.0};
constexpr double kPi = 3.14159265358979323846;

// Coverage tests in the unit square, y downwards.
bool in_rounded_square(double x, double y) {
    // The square spans 0.03 to 0.97, and its corners are quarter circles of radius 0.21 centred
    // 0.24 in from each edge. Clamping gives the nearest point of the inner square, so along the
    // straight edges the distance is zero and only in a corner does the radius test matter. For
    // example, (0.05, 0.05) clamps to (0.24, 0.24); the distance squared is 0.0722, which is more
    // than 0.0441, so the point is outside.
    constexpr double inset = 0.03, radius = 0.21;
    const double lo = inset + radius, hi = 1.0 - inset - radius;
    const double cx = std::clamp(x, lo, hi), cy = std::clamp(y, lo, hi);
    if (x < inset || x > 1 - inset || y < inset || y > 1 - inset) return false;
    return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= radius * radius;
}

// An open ring, its gap facing up and to the right, with a bar into the centre.
bool in_ring(double x, double y) {
    const double dx = x - 0.5, dy = y - 0.5;
    const double r = std::sqrt(dx * dx + dy * dy);
    if (r >= 0.215 && r <= 0.325) {
        // y is negated because it grows downwards, so positive angles point up. Points between -8
        // and 52 degrees form the gap and are left uncovered.
        double angle = std::atan2(-dy, dx) * 180.0 / kPi;  // counter-clockwise from the right
        if (!(angle > -8.0 && angle < 52.0)) return true;
    }
    // The bar is 0.1 tall around y 0.505 and runs from the centre to x 0.80. It passes through the
    // ring band at the gap's angle near 0 degrees, so it reaches into the gap.
    return x >= 0.5 && x <= 0.80 && y >= 0.455 && y <= 0.555;
}

// A diamond whose points lie 0.085 from the centre along each axis, measured as the sum of the x
// and y distances.
bool in_core(double x, double y) { return std::abs(x - 0.5) + std::abs(y - 0.5) <= 0.085; }

// The value is clamped to 0..1, then rounded to the nearest byte: 0.5 gives lround(127.5) = 128.
std::uint8_t to_byte(double v) { return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0)); }

// libpng write callback. The io pointer is the std::string registered with png_set_write_fn in
// encode_png.
void write_to_string(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::string*>(png_get_io_ptr(png));
    out->append(reinterpret_cast<const char*>(data), length);
}

// Output goes to a string in memory, so a flush has nothing to do.
void flush_nothing(png_structp) {}

// ICO header fields are little-endian: 0x0120 is written as 0x20, then 0x01.
void put_u16(std::string& out, unsigned v) {
    out += static_cast<char>(v & 0xff);
    out += static_cast<char>((v >> 8) & 0xff);
}

void put_u32(std::string& out, std::uint32_t v) {
    put_u16(out, v & 0xffff);
    put_u16(out, v >> 16);
}

}  // namespace

// Colour is averaged over only the samples inside the rounded square, and alpha is the fraction of
// samples inside. For example, 48 of 64 samples gives alpha lround(0.75 * 255) = 191. Fully
// uncovered pixels keep the zero RGB the vector was created with.
std::vector<std::uint8_t> draw_mark(int size) {
    // 8x8 samples per pixel, averaged in premultiplied form.
    constexpr int samples = 8;
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(size) * size * 4);
    for (int py = 0; py < size; ++py) {
        for (int px = 0; px < size; ++px) {
            double r = 0, g = 0, b = 0, a = 0;
            for (int sy = 0; sy < samples; ++sy) {
                for (int sx = 0; sx < samples; ++sx) {
                    // Samples sit at the centres of an 8x8 grid inside the pixel and are scaled to
                    // the unit square: pixel 0 of 16 samples x = 0.5/8/16 first.
                    const double x = (px + (sx + 0.5) / samples) / size;
                    const double y = (py + (sy + 0.5) / samples) / size;
                    if (!in_rounded_square(x, y)) continue;
                    const Colour c = in_core(x, y) ? kGlow : in_ring(x, y) ? kAccent : kBackground;
                    r += c.r;
                    g += c.g;
                    b += c.b;
                    a += 1;
                }
            }
            const std::size_t at = (static_cast<std::size_t>(py) * size + px) * 4;
            if (a > 0) {
                rgba[at] = to_byte(r / a);
                rgba[at + 1] = to_byte(g / a);
                rgba[at + 2] = to_byte(b / a);
            }
            rgba[at + 3] = to_byte(a / (samples * samples));
        }
    }
    return rgba;
}

std::expected<std::string, std::string> encode_png(const std::vector<std::uint8_t>& rgba, int size) {
    // A size-by-size image needs exactly size*size*4 bytes; any other length is refused before
    // libpng is touched.
    if (rgba.size() != static_cast<std::size_t>(size) * size * 4) return std::unexpected(std::string("pixel count"));
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) return std::unexpected(std::string("libpng could not start"));
    png_infop info = png_create_info_struct(png);
    std::string out;
    // libpng reports errors by jumping back here. This branch also runs when the info struct could
    // not be made, freeing whatever was made.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return std::unexpected(std::string("libpng could not write the icon"));
    }
    png_set_write_fn(png, &out, write_to_string, flush_nothing);
    // Maximum compression. With no time or text chunks, the same pixels always give the same
    // bytes.
    png_set_compression_level(png, 9);
    png_set_IHDR(png, info, size, size, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < size; ++y)
        png_write_row(png, const_cast<png_bytep>(rgba.data() + static_cast<std::size_t>(y) * size * 4));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

std::expected<std::string, std::string> encode_ico(const std::vector<int>& sizes) {
    std::vector<std::string> images;
    for (int size : sizes) {
        // An ICO entry stores each dimension in one byte, so only 1 to 256 can be written.
        if (size < 1 || size > 256) return std::unexpected("an icon entry cannot be " + std::to_string(size) + " px");
        auto png = encode_png(draw_mark(size), size);
        if (!png) return std::unexpected(png.error());
        images.push_back(std::move(*png));
    }
    std::string out;
    put_u16(out, 0);  // reserved
    put_u16(out, 1);  // icon
    put_u16(out, static_cast<unsigned>(sizes.size()));
    // Images follow the header and the directory. For the six kIcoSizes, the first image starts at
    // 6 + 16*6 = 102 and each later one at the previous offset plus the previous PNG's length.
    std::uint32_t offset = 6 + 16 * static_cast<std::uint32_t>(sizes.size());
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        // 256 does not fit in a byte, so it is stored as 0.
        const unsigned dimension = sizes[i] == 256 ? 0 : static_cast<unsigned>(sizes[i]);  // 0 means 256
        out += static_cast<char>(dimension);
        out += static_cast<char>(dimension);
        out += '\0';     // no palette
        out += '\0';     // reserved
        put_u16(out, 1);   // colour planes
        put_u16(out, 32);  // bits per pixel
        put_u32(out, static_cast<std::uint32_t>(images[i].size()));
        put_u32(out, offset);
        offset += static_cast<std::uint32_t>(images[i].size());
    }
    // Images are appended in the same order as their entries, which is what makes the offsets
    // computed above point at them.
    for (const auto& image : images) out += image;
    return out;
}

}  // namespace glimra::icons
