// The old tree kept beside a new one until the new program's word, with real files and locks.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>

#include "shell/platform/kept_tree.h"
#include "shell/platform/tree_install.h"
#include "scratch_folder.h"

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
    void TearDown() override { glimra::testing::remove_scratch_folder(root_); }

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

// What a start finds after the installer went down (its lock gone with it) at each step. A
// version is refused only when its installer saw the new program fail, or after a second
// hand-over that nothing watched to its end; a first one leaves a try to count.
TEST_F(KeptTree, AStartSettlesWhatAnInstallerLeftBehind) {
    struct Case {
        const char* name;
        std::function<void(KeptTree&)> leave;
        bool restored;
        std::string program;
        std::vector<std::string> beside;
        std::optional<std::string> refused;
    };
    const std::vector<std::string> tried = {".glimra-unconfirmed-version", "glimra"};
    const std::vector<std::string> refused = {".glimra-refused-version", "glimra"};
    const std::vector<Case> cases = {
        {"the record written, nothing moved yet", [](KeptTree& t) { t.begin(); }, false, "old", {"glimra"}, {}},
        {"the kept folder made, the old tree still in place",
         [](KeptTree& t) {
             auto watch = t.begin();
             fs::create_directory(kept_tree_folder(t.tree_));
         },
         false, "old", {"glimra"}, {}},
        // The new tree never stood in place, so its program was not tried.
        {"the old tree moved aside, the new one not in yet",
         [](KeptTree& t) {
             auto watch = t.begin();
             fs::rename(t.tree_, kept_tree_folder(t.tree_));
         },
         true, "old", {"glimra"}, {}},
        {"swapped, and no word came", [](KeptTree& t) {
             auto watch = t.begin();
             t.swap_in_new();
         },
         true, "old", tried, {}},
        {"a second try swapped, and again no word came",
         [](KeptTree& t) {
             std::ofstream(t.root_ / ".glimra-unconfirmed-version") << "0.8.0\n1\n";
             auto watch = t.begin();
             t.swap_in_new();
         },
         true, "old", refused, "0.8.0"},
        {"a first try of another version after a try of this one",
         [](KeptTree& t) {
             std::ofstream(t.root_ / ".glimra-unconfirmed-version") << "0.7.9\n1\n";
             auto watch = t.begin();
             t.swap_in_new();
         },
         true, "old", tried, {}},
        {"swapped, refused, and put back halfway",
         [](KeptTree& t) {
             auto watch = t.begin();
             t.swap_in_new();
             EXPECT_TRUE(watch.refuse());
         },
         true, "old", refused, "0.8.0"},
        // The refusal's record alone says what the installer saw.
        {"swapped, refused, exchanged back, the refusal not yet written",
         [](KeptTree& t) {
             auto watch = t.begin();
             t.swap_in_new();
             EXPECT_TRUE(watch.refuse());
             fs::remove(t.tree_ / kInstalledTreeMark);
             ASSERT_TRUE(exchange_paths(kept_tree_folder(t.tree_), t.tree_));
         },
         false, "old", refused, "0.8.0"},
        {"confirmed, the old tree not yet removed",
         [](KeptTree& t) {
             std::ofstream(t.root_ / ".glimra-refused-version") << "0.7.9\n";
             std::ofstream(t.root_ / ".glimra-unconfirmed-version") << "0.8.0\n1\n";
             auto watch = t.begin();
             t.swap_in_new();
             EXPECT_TRUE(confirm_kept_tree(t.tree_));
         },
         false, "new", {"glimra"}, {}},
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
        EXPECT_TRUE(is_installed_tree(tree_));
        EXPECT_EQ(beside(), c.beside);
        EXPECT_EQ(refused_version(tree_), c.refused);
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

// A refusal that cannot be written (a full disk) never keeps the old tree from going back: the
// record stays, and a start with room again writes the refusal.
TEST_F(KeptTree, ARefusalThatCannotBeWrittenStillPutsTheOldTreeBack) {
    if (::getuid() != 0) GTEST_SKIP() << "needs root to mount a small file system";
    const fs::path small = root_ / "small";
    fs::create_directory(small);
    if (::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=256k") != 0) GTEST_SKIP() << "no tmpfs here";
    struct Unmount {
        fs::path at;
        ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
    } unmount{small};
    tree_ = small / "glimra";
    make_tree(tree_, "old");
    {
        auto watch = begin();
        swap_in_new();
        ASSERT_TRUE(watch.refuse());
        {
            std::ofstream filler(small / "filler", std::ios::binary);
            const std::string block(4096, 'x');
            while (filler.write(block.data(), block.size())) {}
        }
        auto restored = watch.restore();
        ASSERT_TRUE(restored) << restored.error();
        EXPECT_EQ(read_text(tree_ / "glimra"), "old");
        EXPECT_TRUE(fs::exists(small / ".glimra-restoring")) << "the record stays for a later start";
        EXPECT_EQ(refused_version(tree_), std::nullopt);
    }
    fs::remove(small / "filler");
    auto settled = settle_kept_tree(tree_);
    ASSERT_TRUE(settled) << settled.error();
    EXPECT_EQ(read_text(tree_ / "glimra"), "old");
    EXPECT_EQ(refused_version(tree_), "0.8.0");
    EXPECT_FALSE(fs::exists(small / ".glimra-restoring"));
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

std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// What a user, a packager or a crash can leave at the updater's names beside the tree. None of
// it may hold a start up, stay in the way of an install, or be taken for a record.
TEST_F(KeptTree, AnOddEntryAtARecordsNameIsPassedOverRemovedAndNamed) {
    struct Kind {
        const char* name;
        std::function<void(const fs::path& at, const fs::path& elsewhere)> make;
    };
    const std::vector<Kind> kinds = {
        {"a FIFO", [](const fs::path& at, const fs::path&) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); }},
        {"a folder",
         [](const fs::path& at, const fs::path&) {
             fs::create_directories(at / "inside");
             std::ofstream(at / "inside/file") << "0.7.3\n0.8.0\n";
         }},
        // A link to what reads as a good record: only the record's own file counts.
        {"a link",
         [](const fs::path& at, const fs::path& elsewhere) {
             std::ofstream(elsewhere) << "0.7.3\n0.8.0\n";
             fs::create_symlink(elsewhere, at);
         }},
        {"a 300 MiB file",
         [](const fs::path& at, const fs::path&) {
             std::ofstream(at) << "0.7.3\n0.8.0\n";
             fs::resize_file(at, 300u << 20);  // sparse: the size is the point
         }},
    };
    constexpr auto kLimit = std::chrono::seconds(5);  // a settle takes milliseconds; room for a loaded machine
    for (const char* entry : {".glimra-pending", ".glimra-restoring", ".glimra-confirmed", ".glimra-refused-version"}) {
        for (const auto& kind : kinds) {
            SCOPED_TRACE(std::string(kind.name) + " at " + entry);
            fs::remove_all(root_);
            fs::create_directories(root_);
            make_tree(tree_, "old");
            const fs::path at = root_ / entry;
            const fs::path elsewhere = root_ / "elsewhere";
            kind.make(at, elsewhere);

            ::testing::internal::CaptureStderr();
            const auto started = std::chrono::steady_clock::now();
            auto settled = std::async(std::launch::async, [&] {
                auto start = settle_kept_tree(tree_);
                return std::make_pair(start, refused_version(tree_));
            });
            const bool in_time = settled.wait_for(kLimit) == std::future_status::ready;
            if (!in_time) {
                // Let a reader stuck on the FIFO go, so that the failure is reported.
                int writer = ::open(at.c_str(), O_WRONLY | O_NONBLOCK);
                if (writer >= 0) ::close(writer);
            }
            auto [start, refused] = settled.get();
            const auto took = std::chrono::steady_clock::now() - started;
            const std::string said = ::testing::internal::GetCapturedStderr();
            EXPECT_TRUE(in_time) << "the start was held up";
            EXPECT_LT(took, kLimit);
            ASSERT_TRUE(start) << start.error();
            EXPECT_FALSE(start->restored);
            EXPECT_FALSE(start->awaiting_confirmation);
            EXPECT_EQ(refused, std::nullopt);
            EXPECT_EQ(count_of(said, at.string()), 1u) << said;
            EXPECT_FALSE(fs::exists(fs::symlink_status(at))) << "left in the way";
            if (fs::exists(elsewhere)) {
                EXPECT_EQ(read_text(elsewhere), "0.7.3\n0.8.0\n") << "what a link led to";
            }
            EXPECT_EQ(read_text(tree_ / "glimra"), "old");

            // Nothing stands in a later install's way.
            auto watch = KeptTreeWatch::begin(tree_, "0.7.3", "0.8.0");
            EXPECT_TRUE(watch) << watch.error();
        }
    }
}

// In a shared folder, another user's folder at the record's name cannot be removed: a start
// still goes ahead, and the install says what is in its way.
TEST_F(KeptTree, AnOddEntryThatCannotBeRemovedIsNamedAndNeverTakenForAnUpdate) {
    constexpr uid_t kNobody = 65534;
    fs::permissions(root_, fs::perms::all | fs::perms::sticky_bit);
    for (const auto& item : fs::recursive_directory_iterator(tree_)) ASSERT_EQ(::lchown(item.path().c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(::chown(tree_.c_str(), kNobody, kNobody), 0);
    fs::create_directory(root_ / ".glimra-pending");  // root's
    const fs::path said = root_ / "said";
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int out = ::open(said.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(out, 2);
        if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(10);
        auto start = settle_kept_tree(tree_);
        if (!start || start->awaiting_confirmation || start->restored) ::_exit(11);
        auto watch = KeptTreeWatch::begin(tree_, "0.7.3", "0.8.0");
        if (watch) ::_exit(12);
        std::fprintf(stderr, "install: %s\n", watch.error().c_str());
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    const std::string text = read_text(said);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << ": " << text;
    const std::string at = (root_ / ".glimra-pending").string();
    EXPECT_NE(text.find("passed over " + at + " (a folder), which cannot be removed"), std::string::npos) << text;
    EXPECT_NE(text.find("install: cannot update " + tree_.string() + ": " + at + " is in the way"), std::string::npos)
        << text;
    EXPECT_TRUE(fs::is_directory(root_ / ".glimra-pending"));
}

TEST_F(KeptTree, TheRefusedVersionIsItsFilesFirstLineTrimmed) {
    struct Case {
        const char* text;
        std::optional<std::string> version;
    };
    const std::vector<Case> cases = {
        {"0.8.0\n", "0.8.0"},       {"0.8.0\r\n", "0.8.0"}, {"0.8.0", "0.8.0"}, {" 0.8.0\t \n", "0.8.0"},
        {"0.8.0\n0.9.0\n", "0.8.0"}, {"\n", std::nullopt},   {"", std::nullopt},
    };
    for (const auto& c : cases) {
        std::ofstream(root_ / ".glimra-refused-version", std::ios::binary | std::ios::trunc) << c.text;
        EXPECT_EQ(refused_version(tree_), c.version) << testing::PrintToString(std::string(c.text));
    }
}

// Folders that an install or a put-back makes under random names, left by a crash.
TEST_F(KeptTree, LeftoversGoAtAStartOrAnInstallThatFindsNoInstallerAtWork) {
    const std::vector<std::string> ours = {".glimra-staging-a1B2c3", ".glimra-failed-Z9y8X7"};
    auto leave = [&] {
        for (const auto& name : ours) {
            fs::create_directories(root_ / name / "webext");
            std::ofstream(root_ / name / "glimra") << "half a tree";
        }
    };
    // Names that only look alike are someone else's.
    fs::create_directories(root_ / ".glimra-staging-notes");
    fs::create_directories(root_ / ".other-staging-a1B2c3");
    const std::vector<std::string> others = {".glimra-staging-notes", ".other-staging-a1B2c3", "glimra"};

    leave();
    auto start = settle_kept_tree(tree_);
    ASSERT_TRUE(start) << start.error();
    EXPECT_EQ(beside(), others) << "after a start";

    leave();
    {
        auto watch = begin();
        EXPECT_EQ(beside(), (std::vector<std::string>{".glimra-pending", ".glimra-staging-notes", ".other-staging-a1B2c3",
                                                      "glimra"}))
            << "after the next install began";
        // Its own staging folder stays while it is at work, whoever starts meanwhile.
        fs::create_directories(root_ / ".glimra-staging-Q1w2E3");
        auto during = settle_kept_tree(tree_);
        ASSERT_TRUE(during) << during.error();
        EXPECT_TRUE(fs::exists(root_ / ".glimra-staging-Q1w2E3"));
        EXPECT_FALSE(KeptTreeWatch::begin(tree_, "0.7.3", "0.8.1"));
        EXPECT_TRUE(fs::exists(root_ / ".glimra-staging-Q1w2E3"));
    }
    // The installer went down at work: the next start settles it and takes its folder.
    auto after = settle_kept_tree(tree_);
    ASSERT_TRUE(after) << after.error();
    EXPECT_EQ(beside(), others);
}

}  // namespace
}  // namespace shell
