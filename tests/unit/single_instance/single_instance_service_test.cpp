// One process plays both starts: a second open of the lock file conflicts with the first
// just as another process's would.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <thread>

#include "single_instance_process.h"
#include "single_instance_test_support.h"
#include "single_instance_wire.h"

namespace {

using namespace si_test;
using namespace std::string_view_literals;
using shell::InstanceRole;
using shell::InstanceSignal;
using shell::start_single_instance;
using shell::single_instance_detail::kMaxPayload;

class SingleInstanceService : public RuntimeFolderTest {
protected:
    // Tests of the send timeout pass a short one; the rest use 10s.
    auto start(std::chrono::milliseconds timeout = 10s) {
        return start_single_instance(identifier_, received_.callback(), ui_.poster(), timeout);
    }
    void expect_signalled_quickly() {
        // Each call makes a fresh later start with this fixture's callback and poster.
        si_test::expect_signalled_quickly([&] { return start(); });
    }
    UiQueue ui_;
    Received received_;
};

TEST_F(SingleInstanceService, LaterStartSignalsTheFirstWhoseCallbackRunsOnTheUiThread) {
    auto first = start();
    ASSERT_TRUE(first) << first.error();
    ASSERT_EQ(first->role, InstanceRole::First);
    // A First start owns a service object; resetting it is what ends the instance.
    ASSERT_NE(first->service, nullptr);

    struct stat info {};
    ASSERT_EQ(::stat(paths().socket.c_str(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    // Only the owner may read or write the socket (0600), so other users cannot connect.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // The later start returns as soon as it is answered, before the first's callback has run
    // anywhere.
    expect_signalled_quickly();
    {
        std::lock_guard lock(received_.mutex);
        // The callback is only posted to the UI queue, so nothing is recorded until run_one
        // executes it.
        EXPECT_TRUE(received_.signals.empty()) << "the callback ran before the UI thread took it";
    }
    ASSERT_TRUE(ui_.run_one(5s));
    std::lock_guard lock(received_.mutex);
    ASSERT_EQ(received_.signals.size(), 1u);
    EXPECT_EQ(received_.threads.front(), std::this_thread::get_id());
    // The later start in this same process sends this process's working folder and command line,
    // so both must match exactly.
    EXPECT_EQ(received_.signals.front().working_folder, std::filesystem::current_path().string());
    EXPECT_EQ(received_.signals.front().arguments, shell::single_instance_detail::current_command_line());
    EXPECT_TRUE(received_.signals.front().arguments.front().ends_with("single_instance_tests"));
}

// The shared place is the real /tmp one, so this test takes a name nobody else uses.
TEST_F(SingleInstanceService, AnotherUsersSharedFolderMovesTheGuardHomeAndNoPlaceLeftRunsUnguarded) {
    identifier_ = "squat-" + std::to_string(::getpid());  // short: the socket path is in a deeper folder
    // The shared place for this identifier is /tmp/<identifier>-<euid>; a plain file there makes
    // it unusable.
    const std::string shared = "/tmp/" + identifier_ + "-" + std::to_string(::geteuid());
    std::fclose(std::fopen(shared.c_str(), "w"));
    const char* saved_home = std::getenv("HOME");
    const std::optional<std::string> home = saved_home ? std::optional<std::string>(saved_home) : std::nullopt;
    ::unsetenv("XDG_RUNTIME_DIR");
    ::setenv("HOME", folder_.c_str(), 1);
    // Undoes the changes to /tmp, folder_ and the environment. It is called before the unguarded
    // start's checks, so these are restored even if one of those checks fails.
    auto restore = [&] {
        ::unlink(shared.c_str());
        ::chmod(folder_.c_str(), 0700);
        home ? ::setenv("HOME", home->c_str(), 1) : ::unsetenv("HOME");
    };

    auto first = start();
    ASSERT_TRUE(first) << first.error();
    EXPECT_EQ(first->role, InstanceRole::First);
    struct stat info {};
    // The socket sits in <home>/.cache/<identifier>-runtime under a name built from the
    // identifier.
    EXPECT_EQ(::stat((folder_ + "/.cache/" + identifier_ + "-runtime/" + identifier_ + "-sic-siw.sock").c_str(), &info), 0);
    expect_signalled_quickly();
    // Ending the first frees the lock, so the next start has to choose a place anew.
    first->service.reset();

    ::chmod(folder_.c_str(), 0777);  // nor is the home closed to others
    ::testing::internal::CaptureStderr();
    // stderr is captured because the unguarded start reports its reasons there instead of failing.
    auto alone = start();
    const std::string said = ::testing::internal::GetCapturedStderr();
    restore();
    ASSERT_TRUE(alone) << alone.error();
    EXPECT_EQ(alone->role, InstanceRole::Unguarded);
    EXPECT_EQ(alone->service, nullptr);
    EXPECT_NE(said.find("running without the single-instance service"), std::string::npos) << said;
    // The message keeps the reason the shared place was refused, not only the final verdict.
    EXPECT_NE(said.find(shared + " is not a folder"), std::string::npos) << said;
}

TEST_F(SingleInstanceService, EndingTheFirstRemovesItsSocketAndFreesTheLock) {
    auto first = start();
    ASSERT_TRUE(first && first->role == InstanceRole::First);
    // Resetting the service ends the instance, so its socket file must be gone.
    first->service.reset();
    EXPECT_FALSE(std::filesystem::exists(paths().socket));

    auto next = start();
    ASSERT_TRUE(next) << next.error();
    EXPECT_EQ(next->role, InstanceRole::First);
    // The new First really listens, since a later start is answered.
    expect_signalled_quickly();
}

TEST_F(SingleInstanceService, LockHeldWithoutListenerRunsAsFurtherInstanceAtOnce) {
    struct Case {
        const char* name;
        bool stale_socket;
        bool listening;
    };
    // Three ways a lock can be held with no one to answer: no socket at all, a socket bound but
    // never listening, and one that listened and then closed.
    for (const auto& c : std::vector<Case>{{"no socket yet", false, false},
                                           {"socket bound, not listening", true, false},
                                           {"socket of an ended listener", true, true}}) {
        auto holder = hold_lock(paths().lock);
        if (c.stale_socket) bind_socket(paths().socket, c.listening);  // closed again at once

        std::expected<shell::SingleInstanceStart, std::string> further;
        // Timed because a later start must give up at once when nobody can answer, not wait out
        // the 10s send timeout.
        auto took = time_of([&] { further = start(); });
        ASSERT_TRUE(further) << c.name << ": " << further.error();
        EXPECT_EQ(further->role, InstanceRole::Further) << c.name;
        EXPECT_EQ(further->service, nullptr) << c.name;
        EXPECT_LT(took, 1s) << c.name;

        // A Further instance listens to nobody, so the next start is Further too.
        auto third = start();
        ASSERT_TRUE(third);
        EXPECT_EQ(third->role, InstanceRole::Further) << c.name;

        // Releasing the lock lets the next start become First, replacing any stale socket file.
        holder.reset();
        auto free = start();
        ASSERT_TRUE(free) << free.error();
        EXPECT_EQ(free->role, InstanceRole::First) << c.name;  // and it replaced any stale socket
        expect_signalled_quickly();
        free->service.reset();
        // Runs any task the signal posted, without waiting, so it does not spill into the next
        // case.
        ui_.run_one(0ms);
    }
}

TEST_F(SingleInstanceService, UnansweredSignalEndsWithinTheTimeout) {
    auto holder = hold_lock(paths().lock);
    // The lock is held and the socket listens but never accepts, so the sender connects and waits
    // for an answer that never comes.
    auto never_accepts = bind_socket(paths().socket, true);

    std::expected<shell::SingleInstanceStart, std::string> later;
    // A 300ms send timeout; the bounds below allow some slack under it and up to 2s over.
    auto took = time_of([&] { later = start(300ms); });
    ASSERT_TRUE(later) << later.error();
    EXPECT_EQ(later->role, InstanceRole::Signalled);
    EXPECT_GE(took, 250ms);
    EXPECT_LT(took, 2s);
}

TEST_F(SingleInstanceService, SenderIsAnsweredEvenWhenTheUiLoopHasEnded) {
    auto first = start_single_instance(identifier_, received_.callback(),
                                       [](std::function<void()>) { return false; });
    ASSERT_TRUE(first && first->role == InstanceRole::First);
    // The poster returns false, reporting the loop as ended. The sender is answered anyway, and
    // nothing is recorded.
    expect_signalled_quickly();  // an answer, not a timeout
    std::lock_guard lock(received_.mutex);
    EXPECT_TRUE(received_.signals.empty());
}

TEST_F(SingleInstanceService, OldFormIsDeliveredAndUnknownTagsAreAnsweredAndIgnored) {
    auto first = start();
    ASSERT_TRUE(first && first->role == InstanceRole::First);

    auto unknown = connect_to(paths().socket);
    // Tag 7 is unknown to the listener, and the sv literal keeps the embedded NUL in the payload.
    // The peer is answered, and run_one finding nothing in 200ms shows no callback was posted.
    ASSERT_TRUE(send_bytes(unknown.get(), message(7, "/w\0/bin/app"sv)));
    EXPECT_EQ(read_reply(unknown.get(), 2s), Reply::Answer);
    EXPECT_FALSE(ui_.run_one(200ms));

    auto old = connect_to(paths().socket);
    // The old form separates the working folder and the arguments with '|', giving the folder and
    // two arguments checked below.
    ASSERT_TRUE(send_bytes(old.get(), message(shell::kOldSignalTag, "/home/ann|/bin/app|--x")));
    EXPECT_EQ(read_reply(old.get(), 2s), Reply::Answer);
    ASSERT_TRUE(ui_.run_one(2s));
    std::lock_guard lock(received_.mutex);
    ASSERT_EQ(received_.signals.size(), 1u);
    EXPECT_EQ(received_.signals.front(), (InstanceSignal{"/home/ann", {"/bin/app", "--x"}}));
}

TEST_F(SingleInstanceService, PayloadsUpToTheCapAreTakenAndLargerOnesRefused) {
    auto first = start();
    ASSERT_TRUE(first && first->role == InstanceRole::First);
    struct Case {
        std::size_t size;
        Reply reply;
    };
    // kMaxPayload bytes are accepted and answered; one byte more makes the listener close the
    // connection without an answer.
    for (const auto& c : std::vector<Case>{{kMaxPayload, Reply::Answer}, {kMaxPayload + 1, Reply::Closed}}) {
        auto peer = connect_to(paths().socket);
        std::string payload(c.size, 'a');
        // The refused one may be cut off while it is still sending.
        send_bytes(peer.get(), message(shell::kSignalTag, payload));
        EXPECT_EQ(read_reply(peer.get(), 3s), c.reply) << c.size;
    }
    ASSERT_TRUE(ui_.run_one(2s));
    std::lock_guard lock(received_.mutex);
    ASSERT_EQ(received_.signals.size(), 1u);
    // A payload of only 'a' bytes has no separator, so all of it becomes the working folder; its
    // length shows the accepted payload was taken whole.
    EXPECT_EQ(received_.signals.front().working_folder.size(), kMaxPayload);
}

TEST_F(SingleInstanceService, BadPeersNeitherBreakNorHoldUpTheListener) {
    auto first = start();
    ASSERT_TRUE(first && first->role == InstanceRole::First);

    // Each of these peers stops partway: one connects and stays silent, one sends two bytes that
    // do not complete a header, and one sends a message cut to its first nine bytes. The last
    // sends a header declaring 0xFFFFFFFF bytes, far above kMaxPayload.
    auto silent = connect_to(paths().socket);
    auto half_header = connect_to(paths().socket);
    ASSERT_TRUE(send_bytes(half_header.get(), std::vector<std::uint8_t>{0x07, 0x06}));
    auto short_payload = connect_to(paths().socket);
    auto cut = message(shell::kSignalTag, "/w");
    ASSERT_TRUE(send_bytes(short_payload.get(), std::span(cut).first(9)));
    auto huge = connect_to(paths().socket);
    auto huge_header = shell::single_instance_detail::write_header({shell::kSignalTag, 0xFFFFFFFF});
    ASSERT_TRUE(send_bytes(huge.get(), huge_header));
    {
        auto garbage = connect_to(paths().socket);
        std::vector<std::uint8_t> noise(3000);
        // Fills the 3000 bytes from the index instead of leaving them zero; the peer disconnects
        // at the end of the block.
        for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<std::uint8_t>(i * 131 + 7);
        send_bytes(garbage.get(), noise);
    }  // and gone
    // The oversized length is refused as soon as the header arrives, without waiting for the read
    // timeout.
    EXPECT_EQ(read_reply(huge.get(), 2s), Reply::Closed);

    // While the stuck peers still hang on, a real start gets through at once.
    expect_signalled_quickly();
    ASSERT_TRUE(ui_.run_one(2s));

    // The stuck ones are dropped after the read timeout, unanswered.
    for (int fd : {silent.get(), half_header.get(), short_payload.get()})
        EXPECT_EQ(read_reply(fd, 4s), Reply::Closed);
    expect_signalled_quickly();
    ASSERT_TRUE(ui_.run_one(2s));
    std::lock_guard lock(received_.mutex);
    // Two real starts were delivered, and none of the bad peers produced a signal.
    EXPECT_EQ(received_.signals.size(), 2u);
}

TEST_F(SingleInstanceService, StuckPeersBeyondEverySlotOnlyDelayALaterStart) {
    auto first = start();
    ASSERT_TRUE(first && first->role == InstanceRole::First);
    std::vector<UniqueFd> stuck;
    // kMaxPeers + 4 silent connections fill every slot and leave four more waiting.
    for (std::size_t i = 0; i < shell::single_instance_detail::kMaxPeers + 4; ++i)
        stuck.push_back(connect_to(paths().socket));

    std::expected<shell::SingleInstanceStart, std::string> later;
    auto took = time_of([&] { later = start(); });
    ASSERT_TRUE(later) << later.error();
    EXPECT_EQ(later->role, InstanceRole::Signalled);
    // The later start may wait while stuck peers time out; the bound allows two rounds of
    // kPeerReadTimeout plus one second.
    EXPECT_LT(took, shell::single_instance_detail::kPeerReadTimeout * 2 + 1s);
    ASSERT_TRUE(ui_.run_one(2s));
}

TEST_F(SingleInstanceService, ManyLaterStartsAtOnceAreAllDelivered) {
    auto first = start();
    ASSERT_TRUE(first && first->role == InstanceRole::First);
    constexpr int kStarts = 24;  // more than the listener serves at once
    std::vector<std::thread> starts;
    // Atomic because every thread increments it.
    std::atomic<int> signalled = 0;
    for (int i = 0; i < kStarts; ++i) {
        starts.emplace_back([&] {
            auto later = start();
            if (later && later->role == InstanceRole::Signalled) ++signalled;
        });
    }
    // All threads are joined before the count is read.
    for (auto& thread : starts) thread.join();
    EXPECT_EQ(signalled, kStarts);
    auto deadline = std::chrono::steady_clock::now() + 5s;
    // Callbacks can be posted after the starts return, so tasks keep running until all 24 signals
    // are seen or 5s pass.
    while (std::chrono::steady_clock::now() < deadline) {
        ui_.run_one(100ms);
        std::lock_guard lock(received_.mutex);
        if (received_.signals.size() >= static_cast<std::size_t>(kStarts)) break;
    }
    std::lock_guard lock(received_.mutex);
    EXPECT_EQ(received_.signals.size(), static_cast<std::size_t>(kStarts));
}

}  // namespace
