// Something of the user's own where the lock or the socket goes: the guard passes that
// folder over for the next place of its order, and leaves the entry as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "single_instance_test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace si_test;
using shell::InstanceRole;
using shell::single_instance_detail::InstancePaths;
using shell::single_instance_detail::paths_in;

class StrayEntries : public RuntimeFolderTest {
protected:
    void SetUp() override {
        RuntimeFolderTest::SetUp();
        // The shared place is the real /tmp one: a name nobody else uses, short enough for
        // a socket address in the home's deeper folder.
        identifier_ = "stray-" + std::to_string(::getpid());
        // The shared place is /tmp/<identifier>-<euid>.
        shared_ = "/tmp/" + identifier_ + "-" + std::to_string(::geteuid());
        home_ = folder_ + "/home";
        ASSERT_EQ(::mkdir(home_.c_str(), 0700), 0);
        // HOME is saved here and restored in TearDown, since the home fallback reads it from the
        // environment.
        if (const char* home = std::getenv("HOME")) saved_home_ = home;
        ::setenv("HOME", home_.c_str(), 1);
    }
    void TearDown() override {
        saved_home_ ? ::setenv("HOME", saved_home_->c_str(), 1) : ::unsetenv("HOME");
        std::error_code ignored;
        // The shared place lies in /tmp itself, so it is removed here by name.
        fs::remove_all(shared_, ignored);
        RuntimeFolderTest::TearDown();
    }
    auto start() { return shell::start_single_instance(identifier_, received_.callback(), ui_.poster()); }
    // The lock and socket paths the guard uses inside a given folder.
    InstancePaths in(const std::string& folder) const { return paths_in(folder, identifier_); }
    // The home fallback folder, <home>/.cache/<identifier>-runtime.
    std::string in_home() const { return home_ + "/.cache/" + identifier_ + "-runtime"; }
    void make_private_folder(const std::string& folder) {
        fs::create_directories(folder);
        ASSERT_EQ(::chmod(folder.c_str(), 0700), 0);
    }
    // The first start guards from folder without a word; a later start finds it; the stray
    // entry is left as it was.
    void expect_guard_in(const std::string& folder, const std::string& stray) {
        struct stat before {};
        ASSERT_EQ(::lstat(stray.c_str(), &before), 0) << stray;
        ::testing::internal::CaptureStderr();
        auto first = start();
        const std::string said = ::testing::internal::GetCapturedStderr();
        ASSERT_TRUE(first) << first.error();
        EXPECT_EQ(first->role, InstanceRole::First);
        // Passing a folder over is silent: nothing may reach stderr.
        EXPECT_EQ(said, "");
        struct stat socket {};
        // The socket must be in the expected folder, which shows which place in the order was
        // chosen.
        ASSERT_EQ(::lstat(in(folder).socket.c_str(), &socket), 0) << in(folder).socket;
        EXPECT_TRUE(S_ISSOCK(socket.st_mode));
        // Every later start passes the same folders over, so it finds the first.
        expect_signalled_quickly([&] { return start(); });
        EXPECT_TRUE(ui_.run_one(2s));
        struct stat after {};
        ASSERT_EQ(::lstat(stray.c_str(), &after), 0) << "the entry is left where it was";
        EXPECT_EQ(after.st_mode, before.st_mode);
        // An unchanged inode shows the entry was not removed and made again.
        EXPECT_EQ(after.st_ino, before.st_ino);
    }
    // Clears every place, including the stray entries at paths(), so each case starts from
    // nothing. remove_all removes links themselves, not their targets.
    void clear_places() {
        std::error_code ignored;
        fs::remove_all(shared_, ignored);
        fs::remove_all(home_ + "/.cache", ignored);
        fs::remove_all(paths().lock, ignored);
        fs::remove_all(paths().socket, ignored);
    }

    UiQueue ui_;
    Received received_;
    std::string shared_;
    std::string home_;
    std::optional<std::string> saved_home_;
};

// What a user's own slip (or a root run) can leave in the runtime folder.
struct Stray {
    const char* name;
    std::function<void(const InstancePaths&)> make;
    std::function<std::string(const InstancePaths&)> where;
    bool needs_root;
};

std::vector<Stray> strays() {
    // Each stray names the entry it leaves, so expect_guard_in can check that entry afterwards.
    auto lock = [](const InstancePaths& p) { return p.lock; };
    auto socket = [](const InstancePaths& p) { return p.socket; };
    return {
        {"a folder where the lock goes", [](const InstancePaths& p) { ::mkdir(p.lock.c_str(), 0700); }, lock, false},
        {"a folder with a file in it where the socket goes",
         [](const InstancePaths& p) {
             ::mkdir(p.socket.c_str(), 0700);
             // The file inside keeps the folder from being removed as an empty folder.
             std::fclose(std::fopen((p.socket + "/kept").c_str(), "w"));
         },
         socket, false},
        {"a dangling link where the lock goes",
         [](const InstancePaths& p) { (void)::symlink((p.folder + "/gone").c_str(), p.lock.c_str()); }, lock, false},
        {"a link to a file of ours where the lock goes",
         [](const InstancePaths& p) {
             // Even a link to a file the user owns is passed over.
             std::fclose(std::fopen((p.folder + "/mine").c_str(), "w"));
             (void)::symlink((p.folder + "/mine").c_str(), p.lock.c_str());
         },
         lock, false},
        {"a pipe where the lock goes", [](const InstancePaths& p) { ::mkfifo(p.lock.c_str(), 0600); }, lock, false},
        {"another user's file where the lock goes",
         [](const InstancePaths& p) {
             // Only root can chown the lock file to uid 65534, hence needs_root.
             std::fclose(std::fopen(p.lock.c_str(), "w"));
             (void)::chown(p.lock.c_str(), 65534, 65534);
         },
         lock, true},
    };
}

TEST_F(StrayEntries, EachStrayEntryInTheRuntimeDirMovesTheGuardToTheSharedPlace) {
    for (const auto& stray : strays()) {
        if (stray.needs_root && ::geteuid() != 0) continue;
        SCOPED_TRACE(stray.name);
        stray.make(paths());
        // The stray sits in the runtime dir, so the guard goes to the shared place, the next in
        // order.
        expect_guard_in(shared_, stray.where(paths()));
        clear_places();
    }
}

TEST_F(StrayEntries, TheGuardGoesOnThroughTheOrderAndRunsUnguardedWhenEveryPlaceHasOne) {
    auto lock_folder = [](const InstancePaths& p) { ::mkdir(p.lock.c_str(), 0700); };
    auto socket_folder = [](const InstancePaths& p) { ::mkdir(p.socket.c_str(), 0700); };

    {
        SCOPED_TRACE("the runtime dir and the shared place");
        lock_folder(paths());
        make_private_folder(shared_);
        socket_folder(in(shared_));
        // Strays in the runtime dir and the shared place send the guard on to the home's .cache
        // folder.
        expect_guard_in(in_home(), paths().lock);
        clear_places();
    }

    SCOPED_TRACE("every place");
    // Now each place has an entry in the way: a folder at the runtime dir's socket path, and
    // folders at the lock paths in the shared and home folders.
    socket_folder(paths());
    make_private_folder(shared_);
    lock_folder(in(shared_));
    make_private_folder(in_home());
    lock_folder(in(in_home()));
    ::testing::internal::CaptureStderr();
    auto alone = start();
    const std::string said = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(alone) << alone.error();
    EXPECT_EQ(alone->role, InstanceRole::Unguarded);
    EXPECT_EQ(alone->service, nullptr);
    EXPECT_NE(said.find("running without the single-instance service"), std::string::npos) << said;
    // One reason per place: the runtime dir's socket path is a folder, and opening the lock in the
    // other two places fails with EISDIR.
    for (const auto& reason : {paths().socket + " is a folder", "cannot open " + in(shared_).lock + ": Is a directory",
                               "cannot open " + in(in_home()).lock + ": Is a directory"})
        EXPECT_NE(said.find(reason), std::string::npos) << reason << " in: " << said;
    auto again = start();  // and so does every later start
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(again->role, InstanceRole::Unguarded);
}

}  // namespace
