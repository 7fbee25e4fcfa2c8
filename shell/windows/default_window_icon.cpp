/*
 * Loads the module's icon resource at the system icon size, takes its colour and mask bitmaps, and
 * reads each as 32-bit pixels, top row first. When every alpha byte of the colour pixels is zero,
 * alpha is rebuilt from the mask. Blue and red are then swapped, so the bytes run red, green,
 * blue, alpha. LoadedIcon ties the icon and the two bitmaps from GetIconInfo to one lifetime, so
 * every early return frees them. load_default_window_icon keeps only the pixels and drops the
 * error text.
 */
#include "default_window_icon.h"

#include <cstdint>
#include <utility>
#include <vector>

#include "wide_text.h"

namespace shell::windows {
namespace {

// GetSystemMetrics answers 0 when it fails, and 32 is used in its place.
int system_icon_size(int metric) {
    const int size = ::GetSystemMetrics(metric);
    return size > 0 ? size : 32;
}

// The icon and both its bitmaps, released together however the read ends.
class LoadedIcon {
public:
    explicit LoadedIcon(HICON icon) : icon_(icon) {}
    // GetIconInfo hands out new bitmaps that the caller must delete. info_ starts zeroed, so a
    // failed or skipped fetch deletes nothing.
    ~LoadedIcon() {
        if (info_.hbmColor) ::DeleteObject(info_.hbmColor);
        if (info_.hbmMask) ::DeleteObject(info_.hbmMask);
        ::DestroyIcon(icon_);
    }
    LoadedIcon(const LoadedIcon&) = delete;
    LoadedIcon& operator=(const LoadedIcon&) = delete;

    bool fetch_bitmaps() { return ::GetIconInfo(icon_, &info_); }
    HBITMAP colour() const { return info_.hbmColor; }
    HBITMAP mask() const { return info_.hbmMask; }

private:
    HICON icon_;
    ICONINFO info_{};
};

std::optional<BITMAP> bitmap_shape(HBITMAP bitmap) {
    BITMAP shape{};
    // A short read and an empty bitmap both give nothing, so no buffer is ever sized from a zero
    // or negative dimension.
    if (::GetObjectW(bitmap, sizeof shape, &shape) != sizeof shape || shape.bmWidth <= 0 || shape.bmHeight <= 0)
        return std::nullopt;
    return shape;
}

// The bitmap as 32-bit pixels, rows top down, bytes blue, green, red, alpha.
std::expected<std::vector<std::uint8_t>, std::string> read_bgra(HBITMAP bitmap, int width, int height) {
    BITMAPINFO format{};
    format.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    format.bmiHeader.biWidth = width;
    format.bmiHeader.biHeight = -height;  // negative: top down
    format.bmiHeader.biPlanes = 1;
    format.bmiHeader.biBitCount = 32;
    format.bmiHeader.biCompression = BI_RGB;
    // Four bytes per pixel, so a 32 by 32 icon needs 4096 bytes.
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 4);
    HDC dc = ::CreateCompatibleDC(nullptr);
    if (!dc) return std::unexpected("no device context: " + last_error_text());
    // GetDIBits answers the number of rows it copied, and anything short of height counts as a
    // failure.
    const int rows = ::GetDIBits(dc, bitmap, 0, static_cast<UINT>(height), pixels.data(), &format, DIB_RGB_COLORS);
    ::DeleteDC(dc);
    if (rows != height) return std::unexpected(std::string("the icon's pixels could not be read"));
    return pixels;
}

// Starts at index 3, the alpha byte of the first pixel, and steps one pixel at a time.
bool every_alpha_zero(const std::vector<std::uint8_t>& bgra) {
    for (std::size_t at = 3; at < bgra.size(); at += 4)
        if (bgra[at] != 0) return false;
    return true;
}

}  // namespace

std::expected<Icon, std::string> load_icon_pixels(HMODULE module) {
    // A null module would load the system's stock icon of that number, not the program's.
    if (!module) module = ::GetModuleHandleW(nullptr);
    // This is only the size asked for, and the loaded bitmaps may differ. So w and h below come
    // from the colour bitmap itself.
    const int width = system_icon_size(SM_CXICON), height = system_icon_size(SM_CYICON);
    HANDLE loaded = ::LoadImageW(module, MAKEINTRESOURCEW(kDefaultIconResource), IMAGE_ICON, width, height,
                                 LR_DEFAULTCOLOR);
    if (!loaded) return std::unexpected("no icon resource 32512: " + last_error_text());
    LoadedIcon icon(static_cast<HICON>(loaded));
    if (!icon.fetch_bitmaps()) return std::unexpected("the icon's bitmaps could not be read: " + last_error_text());
    // A null colour bitmap means a monochrome icon, whose mask bitmap holds both halves of the
    // image.
    if (!icon.colour()) return std::unexpected(std::string("monochrome icons are not supported"));

    auto shape = bitmap_shape(icon.colour());
    auto mask_shape = bitmap_shape(icon.mask());
    if (!shape || !mask_shape) return std::unexpected(std::string("the icon's bitmaps could not be read"));
    const int w = shape->bmWidth, h = shape->bmHeight;
    auto pixels = read_bgra(icon.colour(), w, h);
    if (!pixels) return std::unexpected(pixels.error());

    if (every_alpha_zero(*pixels)) {
        // An icon without alpha is transparent where its mask is set.
        if (mask_shape->bmWidth != w || mask_shape->bmHeight != h)
            return std::unexpected(std::string("the icon's mask does not fit its colours"));
        auto mask = read_bgra(icon.mask(), w, h);
        if (!mask) return std::unexpected(mask.error());
        // Read as 32 bits, each mask pixel is either black or white. A blue byte of 0 (clear mask)
        // gives alpha 255, opaque. Anything else gives alpha 0.
        for (std::size_t at = 0; at < pixels->size(); at += 4) (*pixels)[at + 3] = (*mask)[at] == 0 ? 255 : 0;
    }
    // Swapping bytes 0 and 2 of each pixel turns blue, green, red, alpha into red, green, blue,
    // alpha.
    for (std::size_t at = 0; at < pixels->size(); at += 4) std::swap((*pixels)[at], (*pixels)[at + 2]);
    return Icon{w, h, std::move(*pixels)};
}

std::optional<Icon> load_default_window_icon(HMODULE module) {
    auto icon = load_icon_pixels(module);
    if (!icon) return std::nullopt;
    return std::move(*icon);
}

}  // namespace shell::windows
