// Which trees the updater downloads for, asked as a user without root's rights to every folder.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "shell/platform/tree_install.h"
#include "signature_fixture.h"

namespace shell {
namespace {

namespace fs = std::filesystem;

// Each case chowns its folders to this uid, and the child process then takes this uid before it
// asks. The chown calls need root. When the test is not root, the child keeps the test's own user.
constexpr uid_t kOtherUser = 65534;

// `installs_here` as the other user: 1 yes, 0 no, 3 no other user to be.
int installs_here_as_other_user(const fs::path& tree) {
    // The updater is built in the parent, before the fork, so the child only has to ask. If the
    // build fails, the function returns -1, which never matches the expected 0 or 1.
    auto updater = testing::dev_key_updater(tree);
    EXPECT_TRUE(updater) << updater.error();
    if (!updater) return -1;
    // The child changes its user, and that change cannot be undone. Doing it in a forked child
    // leaves the test process running as itself for the cases that follow.
    pid_t child = ::fork();
    if (child == 0) {
        // All three ids are set, so neither the real nor the saved uid keeps root's rights to
        // writable folders. A failed switch exits with 3 instead of answering as root.
        if (::getuid() == 0 && ::setresuid(kOtherUser, kOtherUser, kOtherUser) != 0) ::_exit(3);
        ::_exit(updater->installs_here() ? 1 : 0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child that ends by a signal, or in any other abnormal way, gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(InstallsHere, OnlyAnInstalledTreeThisUserCanReplace) {
    // Each case sets one condition to no and leaves the others as in the first row, so a 0 can
    // only come from that one difference.
    struct Case {
        const char* name;
        bool marked;
        mode_t lib_mode;   // the folder the tree stands in
        mode_t tree_mode;
        bool installs;
    };
    const std::vector<Case> cases = {
        {"an installed tree the user owns", true, 0755, 0755, true},
        {"a folder beside it the user cannot write", true, 0555, 0755, false},
        {"a tree the user cannot write", true, 0755, 0555, false},
        {"a tree without the mark", false, 0755, 0755, false},
    };
    testing::SignedFiles files;
    const fs::path root = files.root();
    // The root is opened to everyone, so the other user can walk down to the tree whatever mode
    // the fixture gave the root.
    ASSERT_EQ(::chmod(root.c_str(), 0755), 0);
    for (const auto& c : cases) {
        const fs::path lib = root / "prefix/lib";
        const fs::path tree = lib / "glimra";
        // The whole prefix is rebuilt each round, so a mark or mode left by the previous case
        // never carries over.
        fs::remove_all(root / "prefix");
        fs::create_directories(tree);
        if (c.marked) std::ofstream(tree / kInstalledTreeMark) << "installed";
        // Both folders belong to the other user, so only the modes of the case decide what that
        // user may write. For example, a lib at 0555 forbids the rename beside the tree even
        // though the user owns the tree.
        ASSERT_EQ(::chown(lib.c_str(), kOtherUser, kOtherUser), 0);
        ASSERT_EQ(::chown(tree.c_str(), kOtherUser, kOtherUser), 0);
        ASSERT_EQ(::chmod(lib.c_str(), c.lib_mode), 0);
        ASSERT_EQ(::chmod(tree.c_str(), c.tree_mode), 0);
        EXPECT_EQ(installs_here_as_other_user(tree), c.installs ? 1 : 0) << c.name;
        ::chmod(lib.c_str(), 0755);
    }
}

// Root may write any tree, and would leave a user's tree root's: it replaces only its own.
TEST(InstallsHere, RootReplacesNoTreeOfAUsers) {
    // Trees owned by root and chowns to another user both need root.
    if (::getuid() != 0) GTEST_SKIP() << "needs root";
    struct Case {
        const char* name;
        uid_t lib_owner;
        uid_t tree_owner;
        bool replaces;
    };
    // Only a tree and folder that both belong to root are replaceable. A user-owned folder or tree
    // is refused even though root could write it.
    const Case cases[] = {
        {"root's tree in root's folder", 0, 0, true},
        {"a user's tree in the user's folder", kOtherUser, kOtherUser, false},
        {"root's tree in a user's folder", kOtherUser, 0, false},
        {"a user's tree in root's folder", 0, kOtherUser, false},
    };
    testing::SignedFiles files;
    for (const Case& c : cases) {
        const fs::path lib = files.root() / "prefix/lib";
        const fs::path tree = lib / "glimra";
        fs::remove_all(files.root() / "prefix");
        fs::create_directories(tree);
        ASSERT_EQ(::chown(lib.c_str(), c.lib_owner, c.lib_owner), 0);
        ASSERT_EQ(::chown(tree.c_str(), c.tree_owner, c.tree_owner), 0);
        // The check runs in the test process itself, as root.
        const auto answer = can_replace_tree(tree);
        EXPECT_EQ(answer.has_value(), c.replaces) << c.name;
        // A refusal must give the ownership reason and not some other failure.
        if (!answer) {
            EXPECT_NE(answer.error().find("belongs to another user"), std::string::npos) << answer.error();
        }
    }
}

// An overlay whose lower layer holds the tree cannot move it (a rename answers EXDEV): found out
// before any download, with nothing moved.
TEST(InstallsHere, NotATreeTheFileSystemCannotMove) {
    testing::SignedFiles files;
    const fs::path root = files.root();
    // The lower layer holds the tree. The upper and work folders start empty, and the mount point
    // is where the merged view appears.
    for (const char* part : {"lower/lib/glimra", "upper", "work", "merged"}) fs::create_directories(root / part);
    std::ofstream(root / "lower/lib/glimra" / kInstalledTreeMark) << "installed";
    std::ofstream(root / "lower/lib/glimra/glimra") << "old";
    const std::string options = "lowerdir=" + (root / "lower").string() + ",upperdir=" + (root / "upper").string() +
                                ",workdir=" + (root / "work").string();
    // Mounting an overlay needs privileges or kernel support, so the test is skipped where the
    // mount fails.
    if (::mount("overlay", (root / "merged").c_str(), "overlay", 0, options.c_str()) != 0)
        GTEST_SKIP() << "no overlay here: " << std::strerror(errno);
    // The destructor detaches the mount when the scope ends, even when an assertion returns early.
    // This lets the fixture's files be removed afterwards.
    struct Unmount {
        fs::path at;
        ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
    } unmount{root / "merged"};
    // The tree is reached through the merged view, where its folder comes only from the lower
    // layer.
    const fs::path tree = root / "merged/lib/glimra";
    auto updater = testing::dev_key_updater(tree);
    ASSERT_TRUE(updater) << updater.error();
    ::testing::internal::CaptureStderr();
    const bool installs = updater->installs_here();
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(installs);
    // The expected text is strerror's wording for EXDEV, which the check reports together with the
    // tree's path.
    EXPECT_NE(said.find("cannot replace " + tree.string() + " in place: Invalid cross-device link"), std::string::npos)
        << said;
    // The probe moved nothing and left nothing.
    std::vector<std::string> beside;
    // If the probe had left a temporary name or a moved tree beside the original, it would show up
    // in this listing.
    for (const auto& item : fs::directory_iterator(tree.parent_path())) beside.push_back(item.path().filename());
    EXPECT_EQ(beside, std::vector<std::string>{"glimra"});
    EXPECT_TRUE(is_installed_tree(tree));
    // A tree made in the upper layer alone moves.
    const fs::path upper_tree = root / "merged/own/glimra";
    fs::create_directories(upper_tree);
    std::ofstream(upper_tree / kInstalledTreeMark) << "installed";
    EXPECT_TRUE(can_replace_tree(upper_tree)) << can_replace_tree(upper_tree).error();
}

}  // namespace
}  // namespace shell
