/*
 * Checks how resolve_runtime_folder picks the folder for the single-instance lock and socket. It
 * prefers a private XDG runtime dir, then a per-user folder in a shared root, then a folder under
 * the home's .cache, and otherwise returns an error that names why each place failed. Each test
 * builds a throwaway root with a home inside and makes entries there with chosen modes and owners.
 * It then calls the resolver with an explicit XDG value, root and home, so the process environment
 * plays no part. Cases that give files to another user run only as root.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "single_instance_paths.h"
#include "single_instance_test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace shell::single_instance_detail;

class RuntimeFolderChoice : public ::testing::Test {
protected:
    void SetUp() override {
        // A fresh temporary root per test keeps the fallback and home paths unique, so no test
        // sees another test's folders.
        root_ = si_test::make_temp_folder();
        home_ = root_ + "/home";
        // The home starts private (0700) because the home fallback is refused when others may
        // write there or it belongs to someone else.
        ASSERT_EQ(::mkdir(home_.c_str(), 0700), 0);
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    // mkdir's mode is cut down by the umask, so chmod sets the wanted mode afterwards; for
    // example, 0750 gives a group-readable folder.
    std::string folder(const std::string& name, mode_t mode) {
        auto path = root_ + "/" + name;
        EXPECT_EQ(::mkdir(path.c_str(), 0700), 0);
        EXPECT_EQ(::chmod(path.c_str(), mode), 0);
        return path;
    }
    // The effective uid is part of the name, so two users sharing one root get different folders.
    std::string fallback() const { return root_ + "/com.glimra.test-" + std::to_string(::geteuid()); }
    std::string in_home() const { return home_ + "/.cache/com.glimra.test-runtime"; }
    std::expected<std::string, std::string> resolve(const char* xdg) {
        // The first field is the XDG value as given and may be null; root_ stands for the shared
        // place and home_ for HOME.
        return resolve_runtime_folder({xdg, root_, home_}, "com.glimra.test", ::geteuid());
    }
    static void expect_private_folder(const std::string& path) {
        struct stat info {};
        // lstat rather than stat, so a link in the folder's place is seen as a link and fails
        // S_ISDIR.
        ASSERT_EQ(::lstat(path.c_str(), &info), 0) << path;
        EXPECT_TRUE(S_ISDIR(info.st_mode)) << path;
        // Masking with 07777 keeps the setuid, setgid and sticky bits in the comparison, so the
        // mode must be exactly 0700.
        EXPECT_EQ(info.st_mode & 07777, 0700u) << path;
        EXPECT_EQ(info.st_uid, ::geteuid()) << path;
    }
    // What another user (nobody) would leave at the shared place; some need root to make.
    struct Squat {
        const char* name;
        std::function<void(const std::string&)> make;
        bool needs_root;
    };
    std::vector<Squat> squats() {
        // The link squats point at a real folder, and the resolver must still refuse the link
        // itself.
        auto target = root_ + "/target";
        ::mkdir(target.c_str(), 0700);
        // Each make builds one squat at the given path. 0755 lets others in, 0500 bars the owner
        // from writing, and the links and the plain file are not folders. The two entries owned by
        // uid 65534 need root, since only root can chown to another user.
        return {
            {"open to others", [](const std::string& p) { ::mkdir(p.c_str(), 0700); ::chmod(p.c_str(), 0755); }, false},
            {"closed to its owner", [](const std::string& p) { ::mkdir(p.c_str(), 0700); ::chmod(p.c_str(), 0500); }, false},
            {"a symbolic link", [target](const std::string& p) { fs::create_directory_symlink(target, p); }, false},
            {"a plain file", [](const std::string& p) { std::fclose(std::fopen(p.c_str(), "w")); }, false},
            {"another user's", [](const std::string& p) { ::mkdir(p.c_str(), 0700); (void)::chown(p.c_str(), 65534, 65534); }, true},
            {"another user's link",
             [target](const std::string& p) {
                 fs::create_directory_symlink(target, p);
                 (void)::lchown(p.c_str(), 65534, 65534);
             },
             true},
        };
    }
    // Temporary root, removed with everything under it in TearDown.
    std::string root_;
    std::string home_;
};

TEST_F(RuntimeFolderChoice, UsesAPrivateXdgRuntimeDirElseAFolderOfItsOwn) {
    auto private_xdg = folder("xdg", 0700);
    auto open_xdg = folder("open", 0750);
    // 100 characters plus the root's own path make a long folder name. Once the socket's file name
    // is added, the path no longer fits in a Unix socket address, so the resolver must skip this
    // folder although it is private.
    auto long_xdg = root_ + "/" + std::string(100, 'l');
    ASSERT_EQ(::mkdir(long_xdg.c_str(), 0700), 0);

    struct Case {
        const char* name;
        const char* xdg;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"private runtime dir", private_xdg.c_str(), private_xdg},
        {"unset", nullptr, fallback()},
        {"empty", "", fallback()},
        {"relative", "xdg", fallback()},
        {"missing", "/nonexistent/run/user", fallback()},
        {"open to the group", open_xdg.c_str(), fallback()},
        {"too long for a socket address", long_xdg.c_str(), fallback()},
    };
    for (const auto& c : cases) {
        auto chosen = resolve(c.xdg);
        // gtest evaluates the streamed message only when the assertion fails, which is exactly
        // when chosen holds an error.
        ASSERT_TRUE(chosen) << c.name << ": " << chosen.error();
        EXPECT_EQ(*chosen, c.expected) << c.name;
    }
}

TEST_F(RuntimeFolderChoice, CreatesTheFallbackFolderWithMode0700WhateverTheUmask) {
    // With umask 0277, a plain mkdir(0700) would give 0700 & ~0277 = 0500, so the 0700 checked
    // below shows the resolver sets the mode itself. The old mask is restored before any assertion
    // can return early.
    auto old_mask = ::umask(0277);
    auto chosen = resolve(nullptr);
    ::umask(old_mask);
    ASSERT_TRUE(chosen) << chosen.error();
    struct stat info {};
    ASSERT_EQ(::lstat(fallback().c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    EXPECT_EQ(info.st_uid, ::geteuid());
}

TEST_F(RuntimeFolderChoice, ASharedFolderTakenByAnotherUserGivesWayToAFolderInTheHome) {
    for (const auto& squat : squats()) {
        // Squats that hand an entry to uid 65534 cannot be made without root, so they are skipped
        // otherwise.
        if (squat.needs_root && ::geteuid() != 0) continue;
        SCOPED_TRACE(squat.name);
        // Only the shared fallback is squatted and every resolve below passes a null XDG value, so
        // the next place is the home's .cache folder.
        squat.make(fallback());
        struct stat before {};
        ASSERT_EQ(::lstat(fallback().c_str(), &before), 0);

        auto chosen = resolve(nullptr);
        ASSERT_TRUE(chosen) << chosen.error();
        EXPECT_EQ(*chosen, in_home());
        expect_private_folder(in_home());
        // A second resolve must return the same, now existing, home folder, so every start by this
        // user meets in one place.
        EXPECT_EQ(resolve(nullptr), chosen) << "a later start finds the same folder";

        struct stat after {};
        ASSERT_EQ(::lstat(fallback().c_str(), &after), 0);
        EXPECT_EQ(after.st_mode, before.st_mode) << "what the other user made is left as it is";
        EXPECT_EQ(after.st_uid, before.st_uid);
        std::error_code ignored;
        ::chmod(fallback().c_str(), 0700);
        fs::remove_all(fallback(), ignored);
    }
}

TEST_F(RuntimeFolderChoice, NoUsableFolderIsAnErrorThatGivesEachReason) {
    // With a plain file at the shared place, every case must go past it, so each error carries the
    // shared place's reason as well as the home's.
    std::fclose(std::fopen(fallback().c_str(), "w"));  // the shared place is taken
    const auto cache = home_ + "/.cache";
    struct Case {
        const char* name;
        std::function<void()> make;
        std::string home;
        std::string reason;
        bool needs_root;
    };
    // Each case changes the home or its .cache in make, passes its own home string and expects
    // reason in the error. The "" and "home" strings fail before any file is inspected.
    const std::vector<Case> cases = {
        {"no home", [] {}, "", "no home folder", false},
        {"a relative home", [] {}, "home", "no home folder", false},
        {"a missing home", [] {}, root_ + "/gone", "cannot inspect", false},
        {"a home others may write in", [&] { ::chmod(home_.c_str(), 0777); }, home_, "writable by other users", false},
        {"a home of another user", [&] { (void)::chown(home_.c_str(), 65534, 65534); }, home_, "belongs to another user",
         true},
        {"a cache that is a file", [&] { std::fclose(std::fopen(cache.c_str(), "w")); }, home_, "is not a folder", false},
        {"a cache others may write in", [&] { ::mkdir(cache.c_str(), 0777); ::chmod(cache.c_str(), 0777); }, home_,
         "writable by other users", false},
        {"a link in the folder's place",
         [&] {
             ::mkdir(cache.c_str(), 0700);
             // A link to root_ where the home folder goes must be refused as not a folder, not
             // followed.
             fs::create_directory_symlink(root_, in_home());
         },
         home_, in_home() + " is not a folder", false},
    };
    for (const auto& c : cases) {
        if (c.needs_root && ::geteuid() != 0) continue;
        SCOPED_TRACE(c.name);
        c.make();
        auto chosen = resolve_runtime_folder({nullptr, root_, c.home}, "com.glimra.test", ::geteuid());
        // The message dereferences chosen, but gtest evaluates it only on failure, that is, when
        // chosen holds a value.
        ASSERT_FALSE(chosen) << *chosen;
        EXPECT_NE(chosen.error().find(fallback() + " is not a folder"), std::string::npos) << chosen.error();
        EXPECT_NE(chosen.error().find(c.reason), std::string::npos) << chosen.error();
        std::error_code ignored;
        // Resets between cases: the cache goes, and the home gets back its 0700 mode and the test
        // user's ownership, so no change leaks into the next case.
        fs::remove_all(cache, ignored);
        ::chmod(home_.c_str(), 0700);
        (void)::chown(home_.c_str(), ::geteuid(), ::getegid());
    }
}

TEST(SingleInstanceIdentifier, MustBeAPlainFileName) {
    // Accepted names use letters, digits, dots, dashes and underscores. Rejected ones are empty,
    // are "." or "..", start with a dot, hold a slash or a space, or carry bytes outside ASCII.
    for (const char* good : {"com.glimra.launcher", "a", "A-b_c.9"}) EXPECT_TRUE(check_identifier(good)) << good;
    for (const char* bad : {"", ".", "..", ".hidden", "a/b", "../x", "a b", "caf\xC3\xA9"})
        EXPECT_FALSE(check_identifier(bad)) << bad;
}

}  // namespace
