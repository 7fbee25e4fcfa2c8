/*
 * Checks the embedded game icons against three sources: their own PNG headers and decoded pixels,
 * the committed icon folder, and fresh output of the icon generator program. Helpers turn the
 * catalog into the expected set of "<id>.png" names and list what a folder really holds, so both
 * sides compare as plain sets. The generator tests run the program as a child process into
 * throwaway TempDir folders. They run it twice to show its bytes repeat, and compare its pixels,
 * not its bytes, with the embedded icons.
 */
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "catalog/catalog.h"
#include "png_probe.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using catalog_test::decode_png;
using catalog_test::read_file_bytes;
using catalog_test::read_png_header;
using glimra::GAME_CATALOG;

// PNG colour type codes as the IHDR chunk stores them: 2 is truecolour without alpha, 6 is
// truecolour with alpha.
constexpr int kRgb = 2;
constexpr int kRgba = 6;

// The colour type depends on catalog position: indices 0 to 7 carry alpha and later ones do not,
// so index 7 gives 6 and index 8 gives 2, and reordering the catalog changes which icons pass.
int expected_color_type(std::size_t index) { return index < 8 ? kRgba : kRgb; }

// Takes every entry of the folder, not only PNG files, so a stray file or subfolder makes the set
// differ from the catalog's.
std::set<std::string> png_names_in(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
    return names;
}

std::set<std::string> catalog_png_names() {
    std::set<std::string> names;
    for (const auto& game : GAME_CATALOG) names.insert(std::string(game.id) + ".png");
    return names;
}

// A fresh empty folder, removed again at the end of the test.
class TempDir {
public:
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "catalog-icons-XXXXXX").string();
        // mkdtemp replaces the trailing XXXXXX in place, which is why the pattern lives in a
        // writable string and is read back afterwards.
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TempDir() {
        std::error_code ec;
        // The error_code overload keeps the destructor from throwing when removal fails.
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// Runs the generator with the folder as its only argument and returns its exit code. It returns -1
// when the program cannot be started or waited for, or ends on a signal instead of exiting.
int run_generator(const fs::path& out_dir) {
    std::string program = CATALOG_ICON_GENERATOR;
    std::string target = out_dir.string();
    char* argv[] = {program.data(), target.data(), nullptr};
    pid_t pid = 0;
    // posix_spawn uses the path as given, with no PATH search, and passes this process's
    // environment on.
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(CatalogIcons, EachIsA128SquarePngOfItsColourType) {
    for (std::size_t i = 0; i < GAME_CATALOG.size(); ++i) {
        const auto& game = GAME_CATALOG[i];
        SCOPED_TRACE(std::string(game.id));
        auto header = read_png_header(game.icon);
        ASSERT_TRUE(header.has_value()) << "not a PNG";
        EXPECT_EQ(header->width, 128u);
        EXPECT_EQ(header->height, 128u);
        EXPECT_EQ(header->bit_depth, 8);
        EXPECT_EQ(header->color_type, expected_color_type(i));
        EXPECT_EQ(header->interlace, 0);
        auto decoded = decode_png(game.icon);
        ASSERT_TRUE(decoded.has_value()) << "does not decode";
        EXPECT_EQ(decoded->width, 128u);
        EXPECT_EQ(decoded->height, 128u);
        EXPECT_EQ(decoded->rgba.size(), 128u * 128u * 4u);
    }
}

TEST(CatalogIcons, EachIsAPictureOfItsOwn) {
    std::vector<std::vector<std::uint8_t>> pictures;
    for (const auto& game : GAME_CATALOG) {
        SCOPED_TRACE(std::string(game.id));
        auto decoded = decode_png(game.icon);
        ASSERT_TRUE(decoded.has_value());
        std::set<std::uint32_t> colours;
        // Packs each RGBA pixel into one 32-bit key so distinct colours can be counted; the p + 3
        // bound skips a trailing partial pixel.
        for (std::size_t p = 0; p + 3 < decoded->rgba.size(); p += 4) {
            colours.insert(std::uint32_t{decoded->rgba[p]} << 24 | std::uint32_t{decoded->rgba[p + 1]} << 16 |
                           std::uint32_t{decoded->rgba[p + 2]} << 8 | decoded->rgba[p + 3]);
        }
        EXPECT_GT(colours.size(), 16u) << "a flat fill is no icon";
        // Each picture is compared with every earlier one, so when two games share a picture, the
        // second of them fails.
        for (const auto& earlier : pictures) EXPECT_NE(decoded->rgba, earlier) << "same picture as another game";
        pictures.push_back(std::move(decoded->rgba));
    }
}

TEST(CatalogIcons, EmbeddedBytesAreTheCommittedFiles) {
    const fs::path dir = CATALOG_ICON_DIR;
    EXPECT_EQ(png_names_in(dir), catalog_png_names()) << "one committed icon per game and no others";
    for (const auto& game : GAME_CATALOG) {
        SCOPED_TRACE(std::string(game.id));
        auto committed = read_file_bytes(dir / (std::string(game.id) + ".png"));
        // Byte-for-byte equality, so an icon re-encoded with the same pixels still fails here.
        EXPECT_TRUE(std::ranges::equal(game.icon, committed));
    }
}

TEST(CatalogIconGenerator, DrawsTheSameBytesEveryRunAndTheCommittedPictures) {
    TempDir first;
    TempDir second;
    ASSERT_EQ(run_generator(first.path()), 0);
    ASSERT_EQ(run_generator(second.path()), 0);
    ASSERT_EQ(png_names_in(first.path()), catalog_png_names());
    ASSERT_EQ(png_names_in(second.path()), catalog_png_names());
    for (std::size_t i = 0; i < GAME_CATALOG.size(); ++i) {
        const std::string name = std::string(GAME_CATALOG[i].id) + ".png";
        SCOPED_TRACE(name);
        auto one = read_file_bytes(first.path() / name);
        auto two = read_file_bytes(second.path() / name);
        EXPECT_EQ(one, two);
        // Pixels rather than bytes: another zlib may pack the same picture differently.
        auto drawn = decode_png(one);
        auto committed = decode_png(GAME_CATALOG[i].icon);
        ASSERT_TRUE(drawn && committed);
        EXPECT_EQ(drawn->rgba, committed->rgba) << "committed icon is out of date; build regen_catalog_icons";
        auto header = read_png_header(one);
        ASSERT_TRUE(header.has_value());
        EXPECT_EQ(header->color_type, expected_color_type(i));
    }
}

TEST(CatalogIconGenerator, FailsWhenItCannotWrite) {
    TempDir dir;
    const fs::path blocked = dir.path() / "file";
    { std::ofstream(blocked) << "x"; }
    EXPECT_NE(run_generator(blocked / "icons"), 0);
}

}  // namespace
