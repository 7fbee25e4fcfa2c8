// The real thing across processes: the probe program is the other start.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "single_instance_test_support.h"

namespace {

using namespace si_test;
using shell::InstanceRole;
using shell::InstanceSignal;

// The bytes a sender puts in place of input that is not valid UTF-8, as the cases below expect.
const std::string kFffd = "\xEF\xBF\xBD";

class SingleInstanceProcesses : public RuntimeFolderTest {
protected:
    // Uses start_single_instance's default send timeout; the service tests pass their own.
    auto start() { return shell::start_single_instance(identifier_, received_.callback(), ui_.poster()); }
    UiQueue ui_;
    Received received_;
};

struct FolderCase {
    const char* name;
    std::string folder_name;
    bool removed;
    std::string expected_name;  // empty: the folder cannot be read
};

TEST_F(SingleInstanceProcesses, LaterProcessHandsOverFolderAndArgumentsAndEndsAtOnce) {
    auto first = start();
    ASSERT_TRUE(first) << first.error();
    ASSERT_EQ(first->role, InstanceRole::First);

    const std::vector<FolderCase> cases = {
        {"plain folder", "w\xC3\xB6rk", false, "w\xC3\xB6rk"},
        {"folder name that is not UTF-8", "bad\xFF", false, "bad" + kFffd},
        {"folder that was removed", "gone", true, ""},
    };
    for (const auto& c : cases) {
        auto folder = folder_ + "/" + c.folder_name;
        ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
        std::optional<Probe> probe;
        std::optional<int> status;
        // The timer covers both spawning the probe and waiting for it to exit, so the bound below
        // applies to the whole later start.
        auto took = time_of([&] {
            // By the probe's usage line, its argv holds the program, identifier and send timeout
            // before these four extra arguments. The extras include an empty one and one with a
            // byte that is not UTF-8.
            probe.emplace(identifier_, ProbeOptions{{"--flag", "\xE6\x97\xA5\xE6\x9C\xAC", "a\xFFz", ""}, folder, c.removed});
            status = probe->wait_exit(5s);
        });
        // The probe has already exited; its line is still waiting in the pipe.
        EXPECT_EQ(probe->read_line(1s), "signalled") << c.name;
        EXPECT_EQ(status, 0) << c.name;
        EXPECT_LT(took, 2s) << c.name;

        // The signal reaches the test only when the posted callback runs here, which is why its
        // recorded thread must be this one.
        ASSERT_TRUE(ui_.run_one(5s)) << c.name;
        std::lock_guard lock(received_.mutex);
        ASSERT_EQ(received_.signals.size(), 1u) << c.name;
        EXPECT_EQ(received_.threads.back(), std::this_thread::get_id()) << c.name;
        auto expected_arguments = probe->argv();
        // Index 5 is the third extra argument, "a\xFFz". Its stray byte comes back as kFffd, while
        // every other argument arrives unchanged.
        expected_arguments[5] = "a" + kFffd + "z";
        EXPECT_EQ(received_.signals.back(),
                  (InstanceSignal{c.expected_name.empty() ? "" : folder_ + "/" + c.expected_name, expected_arguments}))
            << c.name;
        // Cleared under the lock so the next case again expects exactly one signal.
        received_.signals.clear();
        received_.threads.clear();
    }
}

TEST_F(SingleInstanceProcesses, LockOfAKilledHolderIsFreeAgain) {
    Probe holder(identifier_, {});
    ASSERT_EQ(holder.read_line(5s), "first");
    {
        Probe later(identifier_, {});
        EXPECT_EQ(later.read_line(5s), "signalled");
        EXPECT_EQ(later.wait_exit(5s), 0);
    }
    holder.kill_hard();  // no clean-up: its socket file stays behind
    EXPECT_TRUE(std::filesystem::exists(paths().socket));

    // The stale socket file must not stop the new start: it becomes First, so the dead holder's
    // lock no longer counts.
    auto first = start();
    ASSERT_TRUE(first) << first.error();
    EXPECT_EQ(first->role, InstanceRole::First);
    Probe later(identifier_, {});
    EXPECT_EQ(later.read_line(5s), "signalled");
    EXPECT_EQ(later.wait_exit(5s), 0);
    // The later probe's signal reaches this instance, so it listens on the replaced socket.
    EXPECT_TRUE(ui_.run_one(5s));
}

TEST_F(SingleInstanceProcesses, HolderThatEndsNormallyLeavesNothingBehind) {
    Probe holder(identifier_, {});
    ASSERT_EQ(holder.read_line(5s), "first");
    // Closing stdin ends the probe's read loop, so the probe returns normally and can remove its
    // socket.
    holder.close_stdin();
    EXPECT_EQ(holder.wait_exit(5s), 0);
    EXPECT_FALSE(std::filesystem::exists(paths().socket));
    auto first = start();
    ASSERT_TRUE(first) << first.error();
    EXPECT_EQ(first->role, InstanceRole::First);
}

TEST_F(SingleInstanceProcesses, UnansweredLaterProcessStillEndsWithinItsTimeout) {
    // A holder that listens but never takes a connection; the large command line also
    // fills the socket's buffer, so sending has to give up in time too.
    auto lock = hold_lock(paths().lock);
    // The socket listens but nobody accepts, so a sender can connect but never gets an answer.
    auto never_accepts = bind_socket(paths().socket, true);
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
    };
    const std::vector<Case> cases = {
        {"short command line", {"--x"}},
        {"command line larger than the socket buffer", {std::string(120'000, 'a'), std::string(120'000, 'b'),
                                                        std::string(120'000, 'c')}},
    };
    for (const auto& c : cases) {
        std::optional<Probe> probe;
        std::optional<int> status;
        auto took = time_of([&] {
            // A 300ms send timeout and no working folder.
            probe.emplace(identifier_, ProbeOptions{c.arguments, "", false, 300ms});
            status = probe->wait_exit(5s);
        });
        EXPECT_EQ(probe->read_line(1s), "signalled") << c.name;
        EXPECT_EQ(status, 0) << c.name;
        // The lower bound, a little under 300ms, shows the probe waited out its timeout rather
        // than giving up at once; 2s leaves room for process start-up.
        EXPECT_GE(took, 250ms) << c.name;
        EXPECT_LT(took, 2s) << c.name;
    }
}

TEST_F(SingleInstanceProcesses, CommandLineBeyondTheCapStillReachesTheRunningInstance) {
    auto first = start();
    ASSERT_TRUE(first && first->role == InstanceRole::First);
    // Nine arguments of 120,000 bytes: more than the 1 MiB a signal may carry.
    std::vector<std::string> arguments;
    // 9 × 120,000 = 1,080,000 bytes, above 1 MiB (1,048,576), while eight such arguments (960,000)
    // would still fit.
    for (char c = 'a'; c < 'a' + 9; ++c) arguments.push_back(std::string(120'000, c));
    Probe probe(identifier_, ProbeOptions{arguments});
    EXPECT_EQ(probe.read_line(5s), "signalled");
    EXPECT_EQ(probe.wait_exit(5s), 0);
    ASSERT_TRUE(ui_.run_one(5s));
    std::lock_guard lock(received_.mutex);
    ASSERT_EQ(received_.signals.size(), 1u);
    auto& got = received_.signals.front().arguments;
    auto sent = probe.argv();
    // Fewer entries arrive than were sent, but at least three. Those that arrive are the sent ones
    // in order, none cut short.
    ASSERT_LT(got.size(), sent.size());
    ASSERT_GE(got.size(), 3u);
    EXPECT_TRUE(std::equal(got.begin(), got.end(), sent.begin()));  // a leading part, whole arguments
}

}  // namespace
