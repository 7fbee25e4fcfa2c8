// The identity a program gets by linking the program resources, read back through the
// interfaces Windows itself reads a program file with.
#include <windows.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "shell/platform/program_file.h"
#include "wide_text.h"

namespace {

// Finds a resource in this executable (null module) and gives its bytes in place, without a copy.
// An absent resource gives an empty span, which callers test with size or empty.
std::span<const std::uint8_t> resource_bytes(const wchar_t* name, const wchar_t* type) {
    HRSRC found = ::FindResourceW(nullptr, name, type);
    if (!found) return {};
    HGLOBAL loaded = ::LoadResource(nullptr, found);
    return {static_cast<const std::uint8_t*>(::LockResource(loaded)), ::SizeofResource(nullptr, found)};
}

// Reads the version resource through the file path, as other programs read a file's version, not
// through the loaded module. A size of 0 or a failed read gives an empty block, which the test
// reports with the last error text.
std::vector<std::uint8_t> own_version_block() {
    const std::wstring file = shell::windows::to_wide(shell::program_file());
    DWORD ignored = 0;
    const DWORD size = ::GetFileVersionInfoSizeW(file.c_str(), &ignored);
    std::vector<std::uint8_t> block(size);
    if (size == 0 || !::GetFileVersionInfoW(file.c_str(), 0, size, block.data())) block.clear();
    return block;
}

// The block is taken by non-const reference because VerQueryValueW takes a non-const pointer, and
// the text it returns points into the block. Only the string table named 040904b0 is looked up, so
// a string in any other table reads as "(missing)".
std::string version_string(std::vector<std::uint8_t>& block, const wchar_t* name) {
    const std::wstring path = std::wstring(L"\\StringFileInfo\\040904b0\\") + name;
    wchar_t* text = nullptr;
    UINT length = 0;
    if (!::VerQueryValueW(block.data(), path.c_str(), reinterpret_cast<void**>(&text), &length) || !text)
        return "(missing)";
    return shell::windows::to_utf8(text);
}

TEST(ProgramResources, VersionBlockCarriesTheProjectVersionAndName) {
    auto block = own_version_block();
    ASSERT_FALSE(block.empty()) << shell::windows::last_error_text();

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    // The root path "\\" gives the fixed-size part of the block, whose length must be exactly one
    // VS_FIXEDFILEINFO.
    ASSERT_TRUE(::VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    // The macro must expand to the four values that initialise this array.
    constexpr std::array<WORD, 4> expected{EXPECTED_VERSION_NUMBERS};
    const std::array<WORD, 4> file_version{HIWORD(fixed->dwFileVersionMS), LOWORD(fixed->dwFileVersionMS),
                                           HIWORD(fixed->dwFileVersionLS), LOWORD(fixed->dwFileVersionLS)};
    const std::array<WORD, 4> product_version{HIWORD(fixed->dwProductVersionMS), LOWORD(fixed->dwProductVersionMS),
                                              HIWORD(fixed->dwProductVersionLS), LOWORD(fixed->dwProductVersionLS)};
    EXPECT_EQ(file_version, expected);
    EXPECT_EQ(product_version, expected);
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));

    EXPECT_EQ(version_string(block, L"FileVersion"), EXPECTED_VERSION_TEXT);
    EXPECT_EQ(version_string(block, L"ProductVersion"), EXPECTED_VERSION_TEXT);
    EXPECT_EQ(version_string(block, L"CompanyName"), EXPECTED_PRODUCT_NAME);
    EXPECT_EQ(version_string(block, L"FileDescription"), EXPECTED_PRODUCT_NAME);
    EXPECT_EQ(version_string(block, L"ProductName"), EXPECTED_PRODUCT_NAME);
}

#pragma pack(push, 2)
// Packing to 2 bytes makes an entry 4+2+2+4+2 = 14 bytes with no tail padding, so entries follow
// the 6-byte header back to back.
struct GroupIconEntry {
    BYTE width, height, colour_count, reserved;
    WORD planes, bit_count;
    DWORD bytes;
    WORD id;
};
#pragma pack(pop)

// PNG stores its header numbers big-endian, so the bytes are joined most significant first; 00 00
// 01 00 gives 256.
std::uint32_t big_endian_u32(const std::uint8_t* at) {
    return std::uint32_t{at[0]} << 24 | std::uint32_t{at[1]} << 16 | std::uint32_t{at[2]} << 8 | at[3];
}

TEST(ProgramResources, IconGroupHoldsSixPngImagesOfTheBundleSizes) {
    auto group = resource_bytes(MAKEINTRESOURCEW(32512), RT_GROUP_ICON);
    // At least the 6-byte header must be present before it is copied out; memcpy avoids reading
    // WORDs through an unaligned pointer.
    ASSERT_GE(group.size(), 6u) << "no icon group 32512";
    WORD header[3];
    std::memcpy(header, group.data(), sizeof header);
    EXPECT_EQ(header[1], 1) << "an icon group, not a cursor group";
    ASSERT_EQ(header[2], 6);
    // Six entries and nothing more: 6 + 6*14 = 90 bytes.
    ASSERT_EQ(group.size(), 6 + 6 * sizeof(GroupIconEntry));

    const std::array<int, 6> sizes{16, 24, 32, 48, 64, 256};
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        SCOPED_TRACE("image " + std::to_string(i));
        GroupIconEntry entry;
        std::memcpy(&entry, group.data() + 6 + i * sizeof entry, sizeof entry);
        // A width or height byte of 0 stands for 256, which one byte cannot hold.
        EXPECT_EQ(entry.width == 0 ? 256 : entry.width, sizes[i]);
        EXPECT_EQ(entry.height == 0 ? 256 : entry.height, sizes[i]);
        EXPECT_EQ(entry.bit_count, 32);

        // entry.id names the RT_ICON resource holding that image, and its size must equal the
        // entry's byte count.
        auto image = resource_bytes(MAKEINTRESOURCEW(entry.id), RT_ICON);
        ASSERT_EQ(image.size(), entry.bytes);
        // Thirty-three bytes cover the 8-byte signature and the IHDR chunk's 4-byte length, 4-byte
        // type, 13 data bytes and 4-byte CRC. So the type at 12, the sizes at 16 and 20, and the
        // depth and colour type at 24 and 25 all lie inside the image.
        ASSERT_GE(image.size(), 33u);
        constexpr std::uint8_t png_signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
        ASSERT_EQ(std::memcmp(image.data(), png_signature, 8), 0) << "not a PNG image";
        ASSERT_EQ(std::memcmp(image.data() + 12, "IHDR", 4), 0);
        EXPECT_EQ(big_endian_u32(image.data() + 16), static_cast<std::uint32_t>(sizes[i]));
        EXPECT_EQ(big_endian_u32(image.data() + 20), static_cast<std::uint32_t>(sizes[i]));
        // Eight bits per sample of colour with alpha: 32 bits a pixel.
        EXPECT_EQ(image[24], 8);
        EXPECT_EQ(image[25], 6);
    }
}

TEST(ProgramResources, ManifestAsksForCommonControlsSix) {
    auto manifest = resource_bytes(MAKEINTRESOURCEW(1), RT_MANIFEST);
    ASSERT_FALSE(manifest.empty()) << "no manifest 1";
    const std::string text(manifest.begin(), manifest.end());
    // The raw string keeps the quotes, so the name and version must appear together with exactly
    // this spacing and order.
    EXPECT_NE(text.find(R"(name="Microsoft.Windows.Common-Controls" version="6.0.0.0")"), std::string::npos) << text;

    // The loader acts on it: this process gets the side-by-side version 6 of the common
    // controls, not the system folder's. (Wine's copy reports 5.81 from DllGetVersion, so the
    // assembly is told by where it was loaded from.)
    HMODULE controls = ::LoadLibraryW(L"comctl32.dll");
    ASSERT_NE(controls, nullptr);
    wchar_t path[MAX_PATH];
    const DWORD length = ::GetModuleFileNameW(controls, path, MAX_PATH);
    ASSERT_GT(length, 0u);
    std::string loaded = shell::windows::to_utf8(std::wstring_view(path, length));
    // Lower-cased before searching, since Windows paths compare without regard to case.
    std::ranges::transform(loaded, loaded.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    EXPECT_NE(loaded.find("\\winsxs\\"), std::string::npos) << loaded;
    // The loaded copy's path must lie in the side-by-side version 6 assembly folder.
    EXPECT_NE(loaded.find("microsoft.windows.common-controls_6595b64144ccf1df_6.0."), std::string::npos) << loaded;
}

}  // namespace
