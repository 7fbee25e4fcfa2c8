// An install killed at any point of its swap, with real files, a real record and real checks
// of the program: the tree's place always holds a whole tree that starts, and the next start
// settles on the old one.
#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "shell/platform/kept_tree.h"
#include "shell/platform/program_check.h"
#include "shell/platform/tree_install.h"
#include "scratch_folder.h"

namespace shell {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int kKilled = 70;
constexpr int kInstalled = 71;

struct File {
    std::string name;
    std::string content;
    mode_t mode;
};

// A tree whose every file names its version, and whose program passes its check with it.
std::vector<File> tree_files(const std::string& version) {
    return {{"glimra", "#!/bin/sh\n[ \"$SHELL_TREE_CHECK\" = 1 ] && { echo " + version + "; exit 0; }\nexit 1\n", 0755},
            {"libglimra-gtk-backend.so", "module " + version, 0644},
            {"webext/libshell_webext.so", "extension " + version, 0644}};
}

void write_tree(const fs::path& folder, const std::string& version) {
    for (const auto& file : tree_files(version)) {
        fs::create_directories((folder / file.name).parent_path());
        std::ofstream(folder / file.name) << file.content;
        fs::permissions(folder / file.name, static_cast<fs::perms>(file.mode));
    }
    std::ofstream(folder / kInstalledTreeMark) << "installed";
}

std::vector<std::uint8_t> package_of(const std::string& version) {
    std::vector<std::uint8_t> out(1 << 20);
    size_t used = 0;
    archive* writer = archive_write_new();
    archive_write_set_format_pax_restricted(writer);
    archive_write_add_filter_gzip(writer);
    archive_write_open_memory(writer, out.data(), out.size(), &used);
    for (const auto& file : tree_files(version)) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, file.name.c_str());
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_perm(entry, file.mode);
        archive_entry_set_size(entry, static_cast<la_int64_t>(file.content.size()));
        archive_write_header(writer, entry);
        archive_write_data(writer, file.content.data(), file.content.size());
        archive_entry_free(entry);
    }
    archive_write_close(writer);
    archive_write_free(writer);
    out.resize(used);
    return out;
}

std::string read_text(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The version of the tree at `folder` when its program passes its check and every file is of
// that version; else why not.
std::string whole_tree(const fs::path& folder) {
    auto checked = run_tree_check(folder / "glimra", 20s);
    if (!checked) return "no tree that starts: " + checked.error();
    for (const auto& file : tree_files(*checked))
        if (read_text(folder / file.name) != file.content) return "a mixed tree: " + file.name;
    return *checked;
}

class TreeSwapKill : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/glimra-swap-kill-XXXXXX";
        root_ = ::mkdtemp(pattern);
        tree_ = root_ / "glimra";
    }
    void TearDown() override { glimra::testing::remove_scratch_folder(root_); }

    // An install of 0.8.0 over 0.7.3 in a child process, which dies at `point`: before (even)
    // or after (odd) its move number point / 2. Returns how the child ended.
    int install_until(int point, bool can_exchange) {
        fs::remove_all(root_);
        fs::create_directories(root_);
        write_tree(tree_, "0.7.3");
        const auto package = package_of("0.8.0");
        pid_t child = ::fork();
        if (child == 0) {
            auto watch = KeptTreeWatch::begin(tree_, "0.7.3", "0.8.0");
            if (!watch) ::_exit(1);
            int move = 0;
            auto at = [&](int here) {
                if (here == point) ::_exit(kKilled);
            };
            TreeMoves moves;
            moves.rename = [&](const fs::path& from, const fs::path& to) -> std::expected<void, std::string> {
                at(2 * move);
                std::error_code error;
                fs::rename(from, to, error);
                at(2 * move++ + 1);
                if (error) return std::unexpected(error.message());
                return {};
            };
            moves.exchange = [&](const fs::path& one, const fs::path& other) -> std::expected<void, ExchangeRefusal> {
                at(2 * move);
                auto exchanged = can_exchange ? exchange_paths(one, other)
                                              : std::expected<void, ExchangeRefusal>(
                                                    std::unexpect, ExchangeRefusal{true, "no exchange here"});
                at(2 * move++ + 1);
                return exchanged;
            };
            auto installed = install_package_tree(package, tree_, "glimra", moves, {}, kept_tree_folder(tree_));
            ::_exit(installed ? kInstalled : 1);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::vector<std::string> beside() {
        std::vector<std::string> names;
        for (const auto& item : fs::directory_iterator(root_)) names.push_back(item.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }

    // The next start, as the program in the tree's place runs it: the old tree stands whole,
    // marked, with no record and no kept tree left.
    void expect_next_start_settles_on_the_old_tree() {
        auto start = settle_kept_tree(tree_);
        ASSERT_TRUE(start) << start.error();
        EXPECT_EQ(whole_tree(tree_), "0.7.3");
        EXPECT_TRUE(is_installed_tree(tree_));
        for (const auto& name : beside())
            EXPECT_TRUE(name == "glimra" || name.starts_with(".glimra-staging-") || name.starts_with(".glimra-failed-") ||
                        name == ".glimra-refused-version" || name == ".glimra-unconfirmed-version")
                << name;
    }

    fs::path root_, tree_;
};

TEST_F(TreeSwapKill, AKillAnywhereInTheExchangeLeavesATreeThatStarts) {
    int point = 0;
    for (; install_until(point, true) == kKilled; ++point) {
        SCOPED_TRACE("killed at point " + std::to_string(point));
        const std::string version = whole_tree(tree_);
        EXPECT_TRUE(version == "0.7.3" || version == "0.8.0") << version;
        expect_next_start_settles_on_the_old_tree();
    }
    EXPECT_EQ(install_until(point, true), kInstalled);
    EXPECT_GT(point, 1) << "the install moved nothing";
    // Killed after the install, before any word: the same.
    EXPECT_EQ(whole_tree(tree_), "0.8.0");
    EXPECT_TRUE(is_installed_tree(tree_));
    expect_next_start_settles_on_the_old_tree();
}

TEST_F(TreeSwapKill, AKillInsideThePutBackLeavesATreeThatStarts) {
    // The put-back's steps: the new tree unmarked, then the two exchanged.
    for (int steps : {1, 2}) {
        SCOPED_TRACE("put back cut after step " + std::to_string(steps));
        ASSERT_EQ(install_until(-1, true), kInstalled);
        fs::remove(tree_ / kInstalledTreeMark);
        if (steps == 2) {
            ASSERT_TRUE(exchange_paths(kept_tree_folder(tree_), tree_));
        }
        const std::string version = whole_tree(tree_);
        EXPECT_EQ(version, steps == 1 ? "0.8.0" : "0.7.3");
        expect_next_start_settles_on_the_old_tree();
    }
}

TEST_F(TreeSwapKill, WhereTheFileSystemCannotExchangeTheRenamesLoseNoTree) {
    int point = 0;
    int without_tree = 0;
    for (; install_until(point, false) == kKilled; ++point) {
        SCOPED_TRACE("killed at point " + std::to_string(point));
        if (!fs::exists(tree_)) {
            // The one moment two renames cannot avoid: the old tree waits whole at the kept
            // name, which any start of it puts back.
            ++without_tree;
            EXPECT_EQ(whole_tree(kept_tree_folder(tree_)), "0.7.3");
            EXPECT_TRUE(is_installed_tree(kept_tree_folder(tree_)));
        } else {
            const std::string version = whole_tree(tree_);
            EXPECT_TRUE(version == "0.7.3" || version == "0.8.0") << version;
        }
        expect_next_start_settles_on_the_old_tree();
    }
    EXPECT_EQ(install_until(point, false), kInstalled);
    EXPECT_EQ(whole_tree(tree_), "0.8.0");
    EXPECT_LE(without_tree, 2) << "more than the one moment between two renames";
    expect_next_start_settles_on_the_old_tree();
}

}  // namespace
}  // namespace shell
