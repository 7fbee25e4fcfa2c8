// The old tree kept beside a new one until the new program's word, with real files and locks.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "shell/platform/kept_tree.h"
#include "shell/platform/tree_install.h"

namespace shell {
namespace {

namespace fs = std::filesystem;

std::string read_text(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class KeptTree : public ::testing::Test {
public:
    void SetUp() override {
        char pattern[] = "/tmp/glimra-kept-tree-XXXXXX";
        root_ = ::mkdtemp(pattern);
        tree_ = root_ / "glimra";
        make_tree(tree_, "old");
    }
    void TearDown() override { fs::remove_all(root_); }

    static void make_tree(const fs::path& folder, const std::string& program) {
        fs::create_directories(folder);
        std::ofstream(folder / "glimra") << program;
        std::ofstream(folder / kInstalledTreeMark) << "installed";
    }
    // The swap as the install makes it: the old tree to the kept folder, a new one in its place.
    void swap_in_new() {
        fs::rename(tree_, kept_tree_folder(tree_));
        make_tree(tree_, "new");
    }
    KeptTreeWatch begin() {
        auto watch = KeptTreeWatch::begin(tree_, "0.7.3", "0.8.0");
        EXPECT_TRUE(watch) << watch.error();
        return std::move(*watch);
    }
    std::vector<std::string> beside() {
        std::vector<std::string> names;
        for (const auto& item : fs::directory_iterator(root_)) names.push_back(item.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path root_, tree_;
};

// What a start finds after the installer went down (its lock gone with it) at each step.
TEST_F(KeptTree, AStartSettlesWhatAnInstallerLeftBehind) {
    struct Case {
        const char* name;
        std::function<void(KeptTree&)> leave;
        bool restored;
        std::string program;
        std::vector<std::string> beside;
    };
    const std::vector<Case> cases = {
        {"the record written, nothing moved yet", [](KeptTree& t) { t.begin(); }, false, "old", {"glimra"}},
        {"the kept folder made, the old tree still in place",
         [](KeptTree& t) {
             auto watch = t.begin();
             fs::create_directory(kept_tree_folder(t.tree_));
         },
         false, "old", {"glimra"}},
        {"the old tree moved aside, the new one not in yet",
         [](KeptTree& t) {
             auto watch = t.begin();
             fs::rename(t.tree_, kept_tree_folder(t.tree_));
         },
         true, "old", {".glimra-refused-version", "glimra"}},
        {"swapped, and no word came",
         [](KeptTree& t) {
             auto watch = t.begin();
             t.swap_in_new();
         },
         true, "old", {".glimra-refused-version", "glimra"}},
        {"swapped, refused, and put back halfway",
         [](KeptTree& t) {
             auto watch = t.begin();
             t.swap_in_new();
             EXPECT_TRUE(watch.refuse());
         },
         true, "old", {".glimra-refused-version", "glimra"}},
        {"confirmed, the old tree not yet removed",
         [](KeptTree& t) {
             std::ofstream(t.root_ / ".glimra-refused-version") << "0.7.9\n";
             auto watch = t.begin();
             t.swap_in_new();
             EXPECT_TRUE(confirm_kept_tree(t.tree_));
         },
         false, "new", {"glimra"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(root_);
        fs::create_directories(root_);
        make_tree(tree_, "old");
        c.leave(*this);
        auto start = settle_kept_tree(tree_);
        ASSERT_TRUE(start) << start.error();
        EXPECT_EQ(start->restored, c.restored);
        EXPECT_FALSE(start->awaiting_confirmation);
        EXPECT_EQ(read_text(tree_ / "glimra"), c.program);
        EXPECT_EQ(beside(), c.beside);
        if (c.restored) {
            EXPECT_EQ(refused_version(tree_), "0.8.0");
        } else {
            EXPECT_EQ(refused_version(tree_), std::nullopt);
        }
        // Settled once: a later start finds nothing more to do.
        auto again = settle_kept_tree(tree_);
        ASSERT_TRUE(again);
        EXPECT_FALSE(again->restored);
        EXPECT_EQ(beside(), c.beside);
    }
}

TEST_F(KeptTree, TheNewProgramsStartUnderAWaitingInstallerIsLeftAloneUntilItsWord) {
    auto watch = begin();
    swap_in_new();
    auto start = settle_kept_tree(tree_);
    ASSERT_TRUE(start) << start.error();
    EXPECT_TRUE(start->awaiting_confirmation);
    EXPECT_EQ(start->left_version, "0.7.3");
    EXPECT_FALSE(start->restored);
    EXPECT_EQ(beside(), (std::vector<std::string>{".glimra-kept", ".glimra-pending", "glimra"}));
    EXPECT_EQ(read_text(kept_tree_folder(tree_) / "glimra"), "old");

    EXPECT_FALSE(watch.confirmed());
    EXPECT_TRUE(confirm_kept_tree(tree_));
    EXPECT_TRUE(watch.confirmed());
    EXPECT_FALSE(watch.refuse()) << "the word came first";
    watch.finish();
    EXPECT_EQ(beside(), (std::vector<std::string>{"glimra"}));
    EXPECT_EQ(read_text(tree_ / "glimra"), "new");
}

TEST_F(KeptTree, ARefusalPutsTheOldTreeBackAndKeepsTheVersionItRefused) {
    auto watch = begin();
    EXPECT_FALSE(KeptTreeWatch::begin(tree_, "0.7.3", "0.8.1")) << "a second update while one is unsettled";
    swap_in_new();
    EXPECT_TRUE(watch.refuse());
    EXPECT_FALSE(confirm_kept_tree(tree_)) << "a word after the refusal";
    auto restored = watch.restore();
    ASSERT_TRUE(restored) << restored.error();
    EXPECT_EQ(read_text(tree_ / "glimra"), "old");
    EXPECT_EQ(beside(), (std::vector<std::string>{".glimra-refused-version", "glimra"}));
    EXPECT_EQ(refused_version(tree_), "0.8.0");

    // A later update that is confirmed forgets the refusal.
    auto next = KeptTreeWatch::begin(tree_, "0.7.3", "0.8.1");
    ASSERT_TRUE(next) << next.error();
    swap_in_new();
    EXPECT_TRUE(confirm_kept_tree(tree_));
    next->finish();
    EXPECT_EQ(beside(), (std::vector<std::string>{"glimra"}));
    EXPECT_EQ(refused_version(tree_), std::nullopt);
}

TEST_F(KeptTree, AnAbandonedInstallPutsBackWhatItMovedAndLeavesNoRecord) {
    struct Case {
        const char* name;
        std::function<void(KeptTree&)> moved;
    };
    for (const auto& c : std::vector<Case>{{"nothing moved", [](KeptTree&) {}},
                                           {"the old tree aside", [](KeptTree& t) {
                                                fs::rename(t.tree_, kept_tree_folder(t.tree_));
                                            }}}) {
        SCOPED_TRACE(c.name);
        auto watch = begin();
        c.moved(*this);
        watch.abandon();
        EXPECT_EQ(read_text(tree_ / "glimra"), "old");
        EXPECT_EQ(beside(), (std::vector<std::string>{"glimra"}));
    }
}

}  // namespace
}  // namespace shell
