// Installs that meet at one tree, and one that dies at work, through the updater's real
// install: one install goes ahead, the others are refused and undo nothing of it, and what a
// dead one left goes at the next start.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <latch>
#include <thread>

#include "package_writer.h"
#include "secret_key.h"
#include "shell/platform/program_file.h"
#include "shell/platform/tree_install.h"
#include "shell/updater.h"
#include "signature_fixture.h"

namespace shell {
namespace {

namespace fs = std::filesystem;
using testing::read_text;

// The version that package_running signs and that its test program prints.
constexpr const char* kVersion = "0.8.0";

// Each test gets a fresh files_ root holding an installed old tree, the development secret key and
// an Updater built for that tree with dev_key_updater.
class RacingInstalls : public ::testing::Test {
protected:
    void SetUp() override {
        auto key = glimra::tools::read_secret_key(read_text(DEV_SECRET_KEY), "");
        ASSERT_TRUE(key) << key.error();
        key_ = *key;
        tree_ = files_.root() / "prefix/lib/glimra";
        auto updater = testing::dev_key_updater(tree_);
        ASSERT_TRUE(updater) << updater.error();
        updater_.emplace(std::move(*updater));
        put_old_tree();
    }

    // Resets the tree to the old program plus the kInstalledTreeMark file; the race test calls it
    // again between rounds.
    void put_old_tree() {
        fs::remove_all(tree_);
        fs::create_directories(tree_);
        std::ofstream(tree_ / program_name()) << "old program";
        fs::permissions(tree_ / program_name(), fs::perms::owner_all);
        std::ofstream(tree_ / kInstalledTreeMark) << "installed";
    }

    // A signed package whose program runs `program` as its tree check.
    DownloadedPackage package_running(const std::string& program) {
        const fs::path source = files_.root() / "source";
        fs::remove_all(source);
        fs::create_directories(source);
        std::ofstream(source / program_name()) << program;
        fs::permissions(source / program_name(), fs::perms::owner_all);
        auto packed = glimra::tools::pack_tree(source);
        EXPECT_TRUE(packed) << packed.error();
        // Tab-separated fields "version:0.8.0", "file:glimra-0.8.0.tar.gz" and "hashed", signed
        // together with the bytes.
        const std::string comment = std::string("version:") + kVersion + "\tfile:glimra-" + kVersion + ".tar.gz\thashed";
        AvailableUpdate update{kVersion, "https://launcher.glimra.test/p.tar.gz",
                               glimra::tools::sign_package(*packed, key_, comment)};
        return DownloadedPackage{update, *packed};
    }

    // Sorted so that comparisons against fixed lists do not depend on directory order.
    std::vector<std::string> beside() {
        std::vector<std::string> names;
        for (const auto& item : fs::directory_iterator(tree_.parent_path())) names.push_back(item.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }

    testing::SignedFiles files_;
    glimra::tools::SecretKey key_;
    fs::path tree_;
    std::optional<Updater> updater_;
};

// Twenty rounds raise the odds that the two installs really overlap. Each round needs exactly one
// winner, needs the loser's error to contain "is not settled", and then checks, confirms and
// finishes the winner's install before resetting the tree.
TEST_F(RacingInstalls, OfTwoInstallsAtOnceOneGoesAheadAndTheOtherIsRefusedCleanly) {
    const std::string program = std::string("#!/bin/sh\necho ") + kVersion + "\n";
    const auto package = package_running(program);
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // Both threads block here until both have arrived, so the two installs start together.
        std::latch ready(2);
        // Optional because the threads fill the results in later with emplace.
        std::optional<std::expected<KeptTreeWatch, std::string>> results[2];
        std::thread installers[2];
        for (int i = 0; i < 2; ++i)
            installers[i] = std::thread([&, i] {
                ready.arrive_and_wait();
                results[i].emplace(updater_->install(package));
            });
        for (auto& installer : installers) installer.join();

        const int won = (results[0]->has_value() ? 1 : 0) + (results[1]->has_value() ? 1 : 0);
        ASSERT_EQ(won, 1) << (results[0]->has_value() ? "" : results[0]->error()) << " / "
                          << (results[1]->has_value() ? "" : results[1]->error());
        auto& winner = results[0]->has_value() ? **results[0] : **results[1];
        const std::string refusal = results[0]->has_value() ? results[1]->error() : results[0]->error();
        EXPECT_NE(refusal.find("is not settled"), std::string::npos) << refusal;

        // The winner's install stands whole: the new tree in place, the old one kept, its record
        // waiting for the new program's word.
        EXPECT_EQ(read_text(tree_ / program_name()), program);
        EXPECT_EQ(read_text(kept_tree_folder(tree_) / program_name()), "old program");
        // After sorting, '.' comes before letters: the kept old tree, the pending record and the
        // new tree.
        EXPECT_EQ(beside(), (std::vector<std::string>{".glimra-kept", ".glimra-pending", "glimra"}));
        // settle_kept_tree must still find the winner's record waiting for confirmation, so the
        // loser removed nothing of it.
        auto start = settle_kept_tree(tree_);
        ASSERT_TRUE(start) << start.error();
        EXPECT_TRUE(start->awaiting_confirmation) << "the winner's record is gone";

        ASSERT_TRUE(confirm_kept_tree(tree_));
        EXPECT_TRUE(winner.confirmed());
        winner.finish();
        EXPECT_EQ(beside(), std::vector<std::string>{"glimra"});
        put_old_tree();
        // Stops after the first failing round instead of repeating the same failure nineteen
        // times.
        if (HasFailure()) return;
    }
}

// An installer killed during its new program's check leaves its record and staging folder.
TEST_F(RacingInstalls, WhatAnInstallKilledAtWorkLeftGoesAtTheNextStart) {
    const fs::path ran = files_.root() / "check-pid";
    // The pid goes to a .tmp file that is then renamed, so the pid file appears whole and the test
    // never reads a half-written number. exec sleep 600 keeps the check running while the
    // installer is killed.
    const auto package = package_running("#!/bin/sh\necho $$ > '" + ran.string() + ".tmp'\nmv '" + ran.string() + ".tmp' '" +
                                         ran.string() + "'\nexec sleep 600\n");
    const pid_t installer = ::fork();
    ASSERT_GE(installer, 0);
    // The child runs the install, and _exit skips the exit handlers and test teardown that a
    // normal exit in a forked copy would run.
    if (installer == 0) {
        (void)updater_->install(package);
        ::_exit(0);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Polls for up to 60 s until the check has started, then kills the installer in the middle of
    // its work and reaps it.
    while (!fs::exists(ran) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ::kill(installer, SIGKILL);
    ::waitpid(installer, nullptr, 0);
    ASSERT_TRUE(fs::exists(ran)) << "the check never ran";
    // The check process outlives the killed installer, so it is killed by its own pid.
    const pid_t check = std::stoi(read_text(ran));
    ::kill(check, SIGKILL);

    const auto left = beside();
    // Sorted, ".glimra-pending" comes before ".glimra-staging-..." and both come before "glimra".
    ASSERT_EQ(left.size(), 3u) << "the record, a staging folder and the tree";
    EXPECT_EQ(left[0], ".glimra-pending");
    // rfind with position 0 returns 0 only if the name starts with the prefix.
    EXPECT_EQ(left[1].rfind(".glimra-staging-", 0), 0u) << left[1];

    auto start = settle_kept_tree(tree_);
    ASSERT_TRUE(start) << start.error();
    // Nothing is restored: the next start only removes the leftovers, and the old tree keeps its
    // program.
    EXPECT_FALSE(start->restored);
    EXPECT_EQ(beside(), std::vector<std::string>{"glimra"});
    EXPECT_EQ(read_text(tree_ / program_name()), "old program");
}

}  // namespace
}  // namespace shell
