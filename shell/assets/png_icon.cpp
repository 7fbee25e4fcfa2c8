/*
 * Decodes an in-memory PNG to tightly packed 8-bit RGBA with libpng's simplified API, rejecting
 * images with a side of 0 or more than 4096 pixels. On failure it returns libpng's message or a
 * size message, prefixed with "icon: ".
 */
#include <png.h>

#include <cstring>

#include "shell/assets.h"

namespace shell {

std::expected<Icon, std::string> decode_png_icon(std::span<const std::uint8_t> png) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, png.data(), png.size()))
        return std::unexpected(std::string("icon: ") + image.message);
    // The output format is set after the header read so that libpng converts any input format to
    // RGBA.
    image.format = PNG_FORMAT_RGBA;
    if (image.width == 0 || image.height == 0 || image.width > 4096 || image.height > 4096) {
        png_image_free(&image);
        return std::unexpected(std::string("icon: unsupported size"));
    }
    Icon icon;
    icon.width = static_cast<int>(image.width);
    icon.height = static_cast<int>(image.height);
    // With RGBA output this comes to width × height × 4 bytes.
    icon.rgba.resize(PNG_IMAGE_SIZE(image));
    // A row stride of 0 means rows are packed with no gaps between them.
    if (!png_image_finish_read(&image, nullptr, icon.rgba.data(), 0, nullptr)) {
        std::string error = std::string("icon: ") + image.message;
        png_image_free(&image);
        return std::unexpected(error);
    }
    return icon;
}

}  // namespace shell
