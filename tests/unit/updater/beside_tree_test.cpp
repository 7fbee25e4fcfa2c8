// Every name the updater uses beside the tree, met with every kind of entry a user, a packager,
// another user or a crash can leave there: none holds a start up, none is read, followed or
// moved into the tree's place, and each is named once and goes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <expected>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>

#include "shell/platform/beside_tree.h"
#include "shell/platform/kept_tree.h"
#include "shell/platform/tree_install.h"
#include "scratch_folder.h"

namespace shell {
namespace {

namespace fs = std::filesystem;
constexpr uid_t kNobody = 65534;

std::string read_text(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void make_tree(const fs::path& folder, const std::string& program) {
    fs::create_directories(folder);
    std::ofstream(folder / "glimra") << program;
    std::ofstream(folder / kInstalledTreeMark) << "installed";
}

std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

bool wants_folder(BesideRole role) {
    switch (role) {
        case BesideRole::Record:
        case BesideRole::Note:
        case BesideRole::Temporary: return false;
        case BesideRole::KeptTree:
        case BesideRole::WorkFolder: return true;
    }
    ADD_FAILURE() << "a role without a decision";
    return false;
}

// What reads as good content for the name: a record, a note, a tree.
void good_content(const fs::path& at, BesideRole role) {
    if (wants_folder(role)) {
        make_tree(at, "planted");
    } else {
        std::ofstream(at) << "0.7.3\n0.8.0\n";
    }
}

struct Kind {
    const char* name;
    std::function<void(const fs::path& at, const fs::path& root, BesideRole role)> make;
    bool odd_for_folders = true;  // a plain folder is what a folder's name may hold
};

const std::vector<Kind>& kinds() {
    static const std::vector<Kind> all = {
        {"a FIFO", [](const fs::path& at, const fs::path&, BesideRole) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); }},
        {"a folder",
         [](const fs::path& at, const fs::path&, BesideRole) {
             fs::create_directories(at / "inside");
             std::ofstream(at / "inside/file") << "0.7.3\n0.8.0\n";
         },
         false},
        {"a link to a tree",
         [](const fs::path& at, const fs::path& root, BesideRole) { fs::create_directory_symlink(root / "other", at); }},
        {"a link elsewhere",
         [](const fs::path& at, const fs::path& root, BesideRole) { fs::create_symlink(root / "elsewhere", at); }},
        {"a socket",
         [](const fs::path& at, const fs::path&, BesideRole) {
             int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
             sockaddr_un address{};
             address.sun_family = AF_UNIX;
             ASSERT_LT(at.string().size(), sizeof(address.sun_path));
             std::strcpy(address.sun_path, at.c_str());
             ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0) << std::strerror(errno);
             ::close(fd);
         }},
        {"a 300 MiB file",
         [](const fs::path& at, const fs::path&, BesideRole) {
             std::ofstream(at) << "0.7.3\n0.8.0\n";
             fs::resize_file(at, 300u << 20);  // sparse: the size is the point
         }},
        {"another user's entry",
         [](const fs::path& at, const fs::path&, BesideRole role) {
             good_content(at, role);
             ASSERT_EQ(::lchown(at.c_str(), kNobody, kNobody), 0);
             if (fs::is_directory(fs::symlink_status(at)))
                 for (const auto& item : fs::recursive_directory_iterator(at))
                     ASSERT_EQ(::lchown(item.path().c_str(), kNobody, kNobody), 0);
         }},
    };
    return all;
}

class BesideTree : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/glimra-beside-XXXXXX";
        root_ = ::mkdtemp(pattern);
        tree_ = root_ / "glimra";
    }
    void TearDown() override { glimra::testing::remove_scratch_folder(root_); }

    void fresh() {
        fs::remove_all(root_);
        fs::create_directories(root_);
        make_tree(tree_, "old");
        make_tree(root_ / "other", "other");
        std::ofstream(root_ / "elsewhere") << "0.7.3\n0.8.0\n";
    }

    // The tree and what links led to are as they were.
    void expect_untouched() {
        struct stat info {};
        ASSERT_EQ(::lstat(tree_.c_str(), &info), 0);
        EXPECT_TRUE(S_ISDIR(info.st_mode)) << "the tree's place holds no folder of its own";
        EXPECT_EQ(read_text(tree_ / "glimra"), "old");
        EXPECT_TRUE(is_installed_tree(tree_));
        EXPECT_EQ(read_text(root_ / "other/glimra"), "other");
        EXPECT_TRUE(is_installed_tree(root_ / "other"));
        EXPECT_EQ(read_text(root_ / "elsewhere"), "0.7.3\n0.8.0\n");
    }

    fs::path root_, tree_;
};

// Who meets the entry: a start, with or without a dead installer's record beside it, or the
// next install.
enum class Meeting { Start, StartAfterDeadInstaller, Install };

TEST_F(BesideTree, EveryNameMetWithEveryKindOfEntry) {
    constexpr auto kLimit = std::chrono::seconds(5);  // a settle takes milliseconds; room for a loaded machine
    ASSERT_FALSE(names_beside_tree().empty());
    for (const auto& name : names_beside_tree()) {
        const std::string suffix = std::string(name.suffix) + (name.random ? "a1B2c3" : "");
        for (const auto& kind : kinds()) {
            for (Meeting meeting : {Meeting::Start, Meeting::StartAfterDeadInstaller, Meeting::Install}) {
                const bool dead_record = meeting == Meeting::StartAfterDeadInstaller;
                if (dead_record && suffix == "-pending") continue;  // the entry stands in the record's place
                SCOPED_TRACE(std::string(kind.name) + " at ." + "glimra" + suffix + " met by " +
                             (meeting == Meeting::Install ? "an install" : dead_record ? "a start after a dead installer" : "a start"));
                fresh();
                const fs::path at = beside_tree(tree_, suffix);
                // A dead installer's record: 0.8.0 over 0.7.3, its lock gone with it.
                if (dead_record) std::ofstream(beside_tree(tree_, "-pending")) << "0.7.3\n0.8.0\n1\n";
                kind.make(at, root_, name.role);
                const bool odd = !wants_folder(name.role) || kind.odd_for_folders;

                ::testing::internal::CaptureStderr();
                auto met = std::async(std::launch::async, [&]() -> std::expected<void, std::string> {
                    if (meeting == Meeting::Install) {
                        auto watch = KeptTreeWatch::begin(tree_, "0.7.3", "0.8.0");
                        if (!watch) return std::unexpected(watch.error());
                        watch->abandon();
                        return {};
                    }
                    auto start = settle_kept_tree(tree_);
                    if (!start) return std::unexpected(start.error());
                    if (start->restored || start->awaiting_confirmation) return std::unexpected(std::string("taken for an update"));
                    if (refused_version(tree_)) return std::unexpected("refused " + *refused_version(tree_));
                    return {};
                });
                const bool in_time = met.wait_for(kLimit) == std::future_status::ready;
                if (!in_time) {
                    // Let a reader stuck on the FIFO go, so that the failure is reported.
                    int writer = ::open(at.c_str(), O_WRONLY | O_NONBLOCK);
                    if (writer >= 0) ::close(writer);
                }
                auto result = met.get();
                const std::string said = ::testing::internal::GetCapturedStderr();
                EXPECT_TRUE(in_time) << "held up";
                EXPECT_TRUE(result) << result.error();
                expect_untouched();
                EXPECT_EQ(count_of(said, at.string() + " "), odd ? 1u : 0u) << said;
                // What may be there stays only at the kept name, for the next install to clear.
                if (odd || name.role != BesideRole::KeptTree || dead_record) {
                    EXPECT_FALSE(fs::exists(fs::symlink_status(at))) << "left in the way";
                }
                auto next = KeptTreeWatch::begin(tree_, "0.7.3", "0.8.0");
                EXPECT_TRUE(next) << next.error();
            }
        }
    }
}

}  // namespace
}  // namespace shell
