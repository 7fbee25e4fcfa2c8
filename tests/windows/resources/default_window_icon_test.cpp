// The default window icon, decoded from this program's own icon and from fixture icons in
// resource-only libraries (made by make_fixture_icons.py; the pixel rules below are its).
#include "default_window_icon.h"

#include <windows.h>
#include <wincodec.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "shell/platform/program_file.h"
#include "wide_text.h"

namespace {

using shell::Icon;
using shell::windows::load_default_window_icon;
using shell::windows::load_icon_pixels;

// A fixture library beside the test program, mapped for its resources only.
class FixtureLibrary {
public:
    // Loading as a data file and image resource runs none of the library's code, so the handle
    // serves only resource lookups. A failed load leaves module_ null, which every user of this
    // class asserts against right after construction.
    explicit FixtureLibrary(const std::string& name) {
        const std::wstring path = shell::windows::to_wide(shell::program_folder() + "\\" + name);
        module_ = ::LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    }
    ~FixtureLibrary() {
        if (module_) ::FreeLibrary(module_);
    }
    // Copying is deleted because each copy's destructor would free the same module handle.
    FixtureLibrary(const FixtureLibrary&) = delete;
    FixtureLibrary& operator=(const FixtureLibrary&) = delete;
    HMODULE module() const { return module_; }

private:
    HMODULE module_ = nullptr;
};

struct Pixel {
    int r, g, b, a;
    friend bool operator==(const Pixel&, const Pixel&) = default;
};

void PrintTo(const Pixel& p, std::ostream* out) { *out << "rgba(" << p.r << "," << p.g << "," << p.b << "," << p.a << ")"; }

// Icon rows are four bytes a pixel, left to right and top to bottom, with no padding, as
// decode_fixture's size check shows. For example, x=3, y=2 in a 32-wide icon starts at (2*32+3)*4
// = 268.
Pixel pixel_at(const Icon& icon, int x, int y) {
    const std::size_t at = (static_cast<std::size_t>(y) * icon.width + x) * 4;
    return {icon.rgba[at], icon.rgba[at + 1], icon.rgba[at + 2], icon.rgba[at + 3]};
}

// The fixtures are drawn at the size Wine's system metrics give an icon.
void expect_fixture_size() {
    ASSERT_EQ(::GetSystemMetrics(SM_CXICON), 32);
    ASSERT_EQ(::GetSystemMetrics(SM_CYICON), 32);
}

// A fixture library's icon, which must decode at its full 32x32.
void decode_fixture(const char* name, Icon& decoded) {
    expect_fixture_size();
    FixtureLibrary library(name);
    ASSERT_NE(library.module(), nullptr) << shell::windows::last_error_text();
    auto icon = load_icon_pixels(library.module());
    ASSERT_TRUE(icon) << icon.error();
    ASSERT_EQ(icon->width, 32);
    ASSERT_EQ(icon->height, 32);
    ASSERT_EQ(icon->rgba.size(), 32u * 32 * 4);
    // The result leaves through a reference parameter because gtest's ASSERT macros work only in
    // functions returning void.
    decoded = std::move(*icon);
}

TEST(DefaultWindowIcon, AlphaIconBecomesRgbaRowsTopDown) {
    Icon icon;
    // ASSERT_NO_FATAL_FAILURE is needed because a failed ASSERT inside decode_fixture returns only
    // from that helper; without it the loop below would read an empty icon.
    ASSERT_NO_FATAL_FAILURE(decode_fixture("icon_alpha.dll", icon));
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            // The top half is opaque, and the bottom half is 128 on the left and 0 on the right.
            // The colour is expected unchanged at every alpha, so the rows are not premultiplied.
            // For example, (20, 20) expects rgba(160, 95, 90, 0).
            const int alpha = y < 16 ? 255 : x < 16 ? 128 : 0;
            ASSERT_EQ(pixel_at(icon, x, y), (Pixel{8 * x, 255 - 8 * y, 0x5a, alpha})) << "at " << x << "," << y;
        }
}

TEST(DefaultWindowIcon, IconWithoutAlphaTakesItsTransparencyFromTheMask) {
    Icon icon;
    ASSERT_NO_FATAL_FAILURE(decode_fixture("icon_mask.dll", icon));
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            // The mask leaves the left eight columns and the bottom eight rows transparent. Colour
            // is checked only where the pixel is opaque; for example, (10, 5) expects rgba(80, 40,
            // 165, 255).
            const bool transparent = x < 8 || y >= 24;
            const Pixel pixel = pixel_at(icon, x, y);
            ASSERT_EQ(pixel.a, transparent ? 0 : 255) << "at " << x << "," << y;
            if (!transparent) {
                ASSERT_EQ(pixel, (Pixel{8 * x, 8 * y, 0xa5, 255})) << "at " << x << "," << y;
            }
        }
    }
}

TEST(DefaultWindowIcon, MonochromeOrMissingIconGivesNone) {
    const struct {
        const char* library;
        const char* reason;  // the start of the dropped error
    } cases[] = {
        {"icon_mono.dll", "monochrome icons are not supported"},
        {"icon_elsewhere.dll", "no icon resource 32512"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.library);
        FixtureLibrary library(c.library);
        ASSERT_NE(library.module(), nullptr) << shell::windows::last_error_text();
        auto icon = load_icon_pixels(library.module());
        ASSERT_FALSE(icon);
        // rfind from position 0 can only match at the very start, so this is a starts-with check
        // on the error text.
        EXPECT_EQ(icon.error().rfind(c.reason, 0), 0u) << icon.error();
        // For the same library, load_default_window_icon gives no value and no text, so the reason
        // above is dropped.
        EXPECT_FALSE(load_default_window_icon(library.module()));
    }
}

// The reference PNG carried by this test program, decoded by the system's imaging component.
std::vector<std::uint8_t> decode_reference_png(int& width, int& height) {
    // If resource 1 is absent, the empty vector is returned with width and height left as the
    // caller set them.
    HRSRC found = ::FindResourceW(nullptr, MAKEINTRESOURCEW(1), RT_RCDATA);
    if (!found) return {};
    auto* bytes = static_cast<BYTE*>(::LockResource(::LoadResource(nullptr, found)));
    const DWORD size = ::SizeofResource(nullptr, found);

    std::vector<std::uint8_t> rgba;
    IWICImagingFactory* factory = nullptr;
    IWICStream* stream = nullptr;
    IWICBitmapDecoder* decoder = nullptr;
    IWICBitmapFrameDecode* frame = nullptr;
    IWICBitmapSource* converted = nullptr;
    UINT w = 0, h = 0;
    // Each step runs only if the one before succeeded. Any failure leaves rgba empty, and w and h
    // stay 0 unless GetSize succeeded. Converting to 32bppRGBA gives the same byte order as
    // Icon::rgba, so the two vectors compare directly.
    if (SUCCEEDED(::CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&factory))) &&
        SUCCEEDED(factory->CreateStream(&stream)) && SUCCEEDED(stream->InitializeFromMemory(bytes, size)) &&
        SUCCEEDED(factory->CreateDecoderFromStream(stream, nullptr, WICDecodeMetadataCacheOnDemand, &decoder)) &&
        SUCCEEDED(decoder->GetFrame(0, &frame)) &&
        SUCCEEDED(::WICConvertBitmapSource(GUID_WICPixelFormat32bppRGBA, frame, &converted)) &&
        SUCCEEDED(converted->GetSize(&w, &h))) {
        // The stride is w*4 because each 32bppRGBA pixel takes four bytes. A failed copy clears
        // the buffer so the caller sees no pixels.
        rgba.resize(static_cast<std::size_t>(w) * h * 4);
        if (FAILED(converted->CopyPixels(nullptr, w * 4, static_cast<UINT>(rgba.size()), rgba.data()))) rgba.clear();
    }
    // Objects are released in reverse order of creation, and any never created are still null and
    // skipped.
    for (IUnknown* object : {static_cast<IUnknown*>(converted), static_cast<IUnknown*>(frame),
                             static_cast<IUnknown*>(decoder), static_cast<IUnknown*>(stream),
                             static_cast<IUnknown*>(factory)})
        if (object) object->Release();
    width = static_cast<int>(w);
    height = static_cast<int>(h);
    return rgba;
}

TEST(DefaultWindowIcon, OwnIconIsTheProgramIconInRgba) {
    expect_fixture_size();
    auto icon = load_default_window_icon();
    // The failure text comes from load_icon_pixels, since load_default_window_icon gives no error
    // text.
    ASSERT_TRUE(icon) << load_icon_pixels().error();
    ASSERT_EQ(icon->width, 32);
    ASSERT_EQ(icon->height, 32);

    // The imaging factory is a COM object, so COM must be initialised on this thread before
    // decode_reference_png runs and uninitialised after it.
    ASSERT_TRUE(SUCCEEDED(::CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    int width = 0, height = 0;
    auto reference = decode_reference_png(width, height);
    ::CoUninitialize();
    ASSERT_EQ(width, 32);
    ASSERT_EQ(height, 32);
    // Corners clear, the centre opaque: a real picture, in the PNG's own colours.
    EXPECT_EQ(pixel_at(*icon, 0, 0).a, 0);
    EXPECT_EQ(pixel_at(*icon, 16, 16).a, 255);
    // Byte-for-byte equality with the decoded PNG ties the window icon to that exact picture.
    EXPECT_EQ(icon->rgba, reference);
}

}  // namespace
