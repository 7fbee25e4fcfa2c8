/*
 * Turns an 8-bit RGB or RGBA pixel buffer into a PNG file through libpng. write_png checks the
 * buffer length, opens the file under a unique_ptr so it is closed on every return, and passes it
 * to encode for the libpng work. It then flushes and checks the stream so that a late write error
 * is still reported. encode only returns true or false, and write_png gives each failure point its
 * own message.
 */
#include "png_writer.h"

#include <png.h>

#include <cstdio>
#include <memory>

namespace gen_icons {
namespace {

// unique_ptr calls this only for a non-null FILE, so a failed fopen never reaches fclose.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// Kept free of C++ objects with destructors: libpng reports errors by longjmp.
bool encode(std::FILE* file, int width, int height, int color_type, int channels, const std::uint8_t* pixels) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    // Any libpng error after this point jumps back here with setjmp returning non-zero; both
    // structs are freed and the failure is reported as false.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file);
    png_set_compression_level(png, 9);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, color_type,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // Rows are packed with no padding: a 128-wide RGBA picture has a 512-byte stride.
    const std::size_t stride = static_cast<std::size_t>(width) * channels;
    for (int row = 0; row < height; ++row) {
        png_write_row(png, pixels + stride * row);
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

std::expected<void, std::string> write_png(const std::filesystem::path& path, int width, int height,
                                           PixelLayout layout, const std::vector<std::uint8_t>& pixels) {
    const int channels = layout == PixelLayout::rgba ? 4 : 3;
    const int color_type = layout == PixelLayout::rgba ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB;
    // A 128 by 128 RGBA picture needs exactly 65536 bytes; any other length is refused before the
    // file is opened.
    if (pixels.size() != static_cast<std::size_t>(width) * height * channels) {
        return std::unexpected("pixel buffer does not match the picture size");
    }
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "wb"));
    if (!file) return std::unexpected("cannot open " + path.string() + " for writing");
    if (!encode(file.get(), width, height, color_type, channels, pixels.data())) {
        return std::unexpected("PNG encoding failed for " + path.string());
    }
    if (std::fflush(file.get()) != 0 || std::ferror(file.get())) {
        return std::unexpected("cannot write " + path.string());
    }
    return {};
}

}  // namespace gen_icons
