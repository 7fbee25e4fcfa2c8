// The test process plays the first instance (or a later one); the probe plays the other
// process. Every test uses names of its own, as the tests run at once in one Wine session.
#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>

#include "probe_exit_codes.h"
#include "shell/platform/program_restart.h"
#include "single_instance_names.h"
#include "single_instance_process.h"
#include "single_instance_test_support.h"
#include "wide_text.h"

namespace {

using namespace wsi_test;
using namespace std::string_view_literals;
using shell::InstanceRole;
using shell::InstanceSignal;

// Each test gets an identifier built from its suite and test name, plus a UI queue and a receiver.
// start passes the queue's poster, so a signal reaches the callback only when the test itself runs
// the queue.
class SingleInstanceService : public ::testing::Test {
protected:
    // The timeout defaults to 10 seconds for a send to an existing instance.
    auto start(std::chrono::milliseconds timeout = 10s) {
        return shell::start_single_instance(identifier_, received_.callback(), ui_.poster(), timeout);
    }
    // The mutex, window class and title all come from the identifier, so find_window and
    // hold_mutex use the same names as the guard.
    shell::windows::InstanceNames names() const { return shell::windows::instance_names(identifier_); }
    HWND find_window() const {
        return ::FindWindowW(names().window_class.c_str(), names().window_title.c_str());
    }
    // Creates the named mutex without taking ownership, so it exists for as long as the returned
    // handle lives.
    UniqueHandle hold_mutex() const {
        HANDLE mutex = ::CreateMutexW(nullptr, FALSE, names().mutex.c_str());
        EXPECT_NE(mutex, nullptr);
        return UniqueHandle(mutex);
    }
    // Runs the probe in start mode with this test's identifier and a 10000 ms send timeout. The
    // exit code names the role it got; there is none if it did not end within the default 20
    // seconds.
    std::optional<DWORD> probe_start(const std::string& working_folder = {}, std::vector<std::string> more = {}) {
        std::vector<std::string> arguments{"start", identifier_, "10000"};
        arguments.insert(arguments.end(), more.begin(), more.end());
        return run_probe(arguments, working_folder);
    }
    void expect_signalled_quickly() {
        si_test::expect_signalled_quickly([&] { return start(); });
    }
    // Copies under the receiver's lock, so the list is never read while a callback appends to it.
    std::vector<InstanceSignal> signals() {
        std::lock_guard lock(received_.mutex);
        return received_.signals;
    }

    std::string identifier_ = test_identifier();
    UiQueue ui_;
    Received received_;
};

TEST_F(SingleInstanceService, LaterStartInAnotherProcessHandsOverItsFolderAndArgumentsAndEnds) {
    auto first = start();
    ASSERT_TRUE(first) << first.error();
    ASSERT_EQ(first->role, InstanceRole::First);
    ASSERT_NE(first->service, nullptr);

    TempFolder folder;
    const std::vector<std::string> more{"plain", "with space", "quote\"inside", "ends in\\", "\u00fcn\u00efc\u00f8d\u00e9 \u65e5\u672c \U0001F3AE", ""};
    EXPECT_EQ(probe_start(folder.path(), more), kProbeSignalled);

    // The signal is only posted to the UI queue, so nothing may reach the callback before run_one
    // runs it on this thread.
    EXPECT_TRUE(signals().empty()) << "the callback ran before the UI thread took it";
    ASSERT_TRUE(ui_.run_one(5s));
    std::lock_guard lock(received_.mutex);
    ASSERT_EQ(received_.signals.size(), 1u);
    EXPECT_EQ(received_.threads.front(), std::this_thread::get_id());
    // The probe's own arguments begin with its path, followed by the words that run_probe passed.
    std::vector<std::string> argv{probe_path(), "start", identifier_, "10000"};
    argv.insert(argv.end(), more.begin(), more.end());
    EXPECT_EQ(received_.signals.front(), (InstanceSignal{folder.path(), argv}));
}

TEST_F(SingleInstanceService, LaterStartInThisProcessSendsItsOwnCommandLine) {
    auto first = start();
    ASSERT_TRUE(first && first->role == InstanceRole::First);
    // A later start in this same process sends its own folder and arguments to the window the
    // first start created.
    expect_signalled_quickly();
    ASSERT_TRUE(ui_.run_one(5s));
    auto got = signals();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got.front().working_folder, shell::windows::current_working_folder());
    EXPECT_FALSE(got.front().working_folder.empty());
    EXPECT_EQ(got.front().arguments, shell::own_arguments());
    EXPECT_TRUE(got.front().arguments.front().ends_with("windows_single_instance_tests.exe"));
}

TEST_F(SingleInstanceService, SignalWindowIsAZeroSizedInvisibleWindowOnAThreadOfItsOwn) {
    auto first = start();
    ASSERT_TRUE(first && first->role == InstanceRole::First);
    HWND window = find_window();
    ASSERT_NE(window, nullptr);

    // Filling the rectangle with 1s first means a zero result shows that GetWindowRect really
    // wrote it.
    RECT area{1, 1, 1, 1};
    ASSERT_TRUE(::GetWindowRect(window, &area));
    EXPECT_EQ(area.left, 0);
    EXPECT_EQ(area.top, 0);
    EXPECT_EQ(area.right, 0);
    EXPECT_EQ(area.bottom, 0);
    // The system adds clipping bits of its own to a top-level window; nothing that frames it.
    const auto style = ::GetWindowLongPtrW(window, GWL_STYLE);
    // Popup and visible must both be set, while the frame, caption, system-menu and child styles
    // stay clear. The no-activate, layered, transparent and tool-window extended styles must all
    // be present.
    EXPECT_EQ(style & (WS_POPUP | WS_VISIBLE), LONG_PTR{WS_POPUP | WS_VISIBLE});
    EXPECT_EQ(style & (WS_CHILD | WS_CAPTION | WS_THICKFRAME | WS_SYSMENU), 0);
    const auto extended = ::GetWindowLongPtrW(window, GWL_EXSTYLE);
    for (LONG_PTR flag : {LONG_PTR{WS_EX_NOACTIVATE}, LONG_PTR{WS_EX_LAYERED}, LONG_PTR{WS_EX_TRANSPARENT},
                          LONG_PTR{WS_EX_TOOLWINDOW}})
        EXPECT_EQ(extended & flag, flag) << std::hex << flag;
    EXPECT_EQ(::GetParent(window), nullptr);
    EXPECT_EQ(::GetMenu(window), nullptr);
    EXPECT_EQ(::GetWindowLongPtrW(window, GWLP_HINSTANCE), reinterpret_cast<LONG_PTR>(::GetModuleHandleW(nullptr)));

    DWORD process = 0;
    const DWORD thread = ::GetWindowThreadProcessId(window, &process);
    EXPECT_EQ(process, ::GetCurrentProcessId());
    // The window runs on a thread other than the test thread, which lets it answer while this
    // thread blocks in a send.
    EXPECT_NE(thread, ::GetCurrentThreadId());
}

TEST_F(SingleInstanceService, CopyDataMessagesOfEveryKindAreAnsweredAndOnlySignalsDelivered) {
    auto first = start();
    ASSERT_TRUE(first && first->role == InstanceRole::First);
    HWND window = find_window();
    ASSERT_NE(window, nullptr);

    // Each case sends one WM_COPYDATA with a tag and a payload, then expects the given reply and
    // either the signal the UI queue should hold or none at all.
    struct Case {
        const char* name;
        ULONG_PTR tag;
        std::string_view payload;
        bool no_data;  // lpData left null while cbData counts the payload
        LRESULT answer;
        std::optional<InstanceSignal> delivered;
    };
    // Tag 1542 takes |-separated text up to a NUL, so the text after it is dropped. Tag 1543 takes
    // NUL-ended fields, so "C:\\w\0日\0" gives the folder C:\\w and the arguments 日 and "".
    // Ill-formed bytes become U+FFFD. An unknown tag, a tag with bits above 32 and a length
    // without data deliver nothing, and only the last of these is answered FALSE.
    const Case cases[] = {
        {"older form", 1542, "C:\\w \u00e4|a|b c\0rest after the end"sv, false, TRUE,
         InstanceSignal{"C:\\w \u00e4", {"a", "b c"}}},
        {"older form without its NUL", 1542, "C:\\w", false, TRUE, InstanceSignal{"C:\\w", {}}},
        {"current form", 1543, "C:\\w\0\u65e5\0"sv, false, TRUE, InstanceSignal{"C:\\w", {"\u65e5", ""}}},
        {"current form, empty", 1543, "", false, TRUE, InstanceSignal{"", {}}},
        {"ill-formed text", 1543, "C:\\\xff\0a"sv, false, TRUE, InstanceSignal{"C:\\\uFFFD", {"a"}}},
        {"unknown tag", 7, "C:\\w\0a"sv, false, TRUE, std::nullopt},
        {"tag beyond 32 bits", ULONG_PTR{1543} + (ULONG_PTR{1} << 32), "C:\\w\0a"sv, false, TRUE, std::nullopt},
        {"length without data", 1543, "abcd", true, FALSE, std::nullopt},
    };
    for (const auto& c : cases) {
        COPYDATASTRUCT data{};
        data.dwData = c.tag;
        data.cbData = static_cast<DWORD>(c.payload.size());
        data.lpData = c.no_data ? nullptr : const_cast<char*>(c.payload.data());
        // 99 is neither TRUE nor FALSE, so a reply the call never wrote fails the check.
        DWORD_PTR answer = 99;
        ASSERT_NE(::SendMessageTimeoutW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_NORMAL, 5000,
                                        &answer),
                  0)
            << c.name;
        EXPECT_EQ(answer, static_cast<DWORD_PTR>(c.answer)) << c.name;
        // The window procedure has returned, so whatever it posts is queued by now.
        ASSERT_EQ(ui_.waiting(), c.delivered ? 1u : 0u) << c.name;
        if (!c.delivered) continue;
        // No wait is needed, because the task is already queued.
        ui_.run_one(0ms);
        auto got = signals();
        ASSERT_FALSE(got.empty());
        EXPECT_EQ(got.back(), *c.delivered) << c.name;
    }
    DWORD_PTR answer = 99;
    // A null COPYDATASTRUCT pointer must be answered FALSE and must post nothing.
    ASSERT_NE(::SendMessageTimeoutW(window, WM_COPYDATA, 0, 0, SMTO_NORMAL, 5000, &answer), 0);
    EXPECT_EQ(answer, DWORD_PTR{FALSE});
    EXPECT_EQ(ui_.waiting(), 0u);
}

TEST_F(SingleInstanceService, MutexWithoutWindowRunsAsFurtherInstanceThatKeepsTheMutex) {
    // With the mutex present but no signal window, both the probe and this process must start as
    // Further instances.
    auto holder = hold_mutex();
    EXPECT_EQ(probe_start(), kProbeFurther);

    std::expected<shell::SingleInstanceStart, std::string> further;
    auto took = time_of([&] { further = start(); });
    ASSERT_TRUE(further) << further.error();
    EXPECT_EQ(further->role, InstanceRole::Further);
    EXPECT_EQ(further->service, nullptr);
    // With no window to send to, the start decides without waiting on any answer, well under a
    // second.
    EXPECT_LT(took, 1s);
    EXPECT_EQ(find_window(), nullptr) << "a further instance shows no signal window";

    // Its unowned handle keeps the mutex after the first holder has gone, so later starts
    // run on as well rather than take over.
    holder.reset();
    EXPECT_EQ(probe_start(), kProbeFurther);
}

TEST_F(SingleInstanceService, EndingTheServiceOnAnyThreadReleasesTheMutexAndFreesTheNames) {
    auto first = start();
    ASSERT_TRUE(first && first->role == InstanceRole::First);
    // SYNCHRONIZE access is enough to wait on the mutex and so learn whether someone owns it.
    UniqueHandle watcher(::OpenMutexW(SYNCHRONIZE, FALSE, names().mutex.c_str()));
    ASSERT_NE(watcher, nullptr);
    EXPECT_EQ(::WaitForSingleObject(watcher.get(), 0), DWORD{WAIT_TIMEOUT}) << "the first instance owns the mutex";

    std::thread([&] { first->service.reset(); }).join();  // as a restart from a worker does
    EXPECT_EQ(find_window(), nullptr);
    // Released by its owner, not abandoned with its thread.
    EXPECT_EQ(::WaitForSingleObject(watcher.get(), 0), DWORD{WAIT_OBJECT_0});
    ::ReleaseMutex(watcher.get());
    // The successful wait made this thread the owner, so it gives the mutex back before closing
    // the handle; otherwise the next starts would find it held.
    watcher.reset();

    // With the names free, the probe becomes First and ends its service. This process then becomes
    // First again, and a probe started after that signals it.
    EXPECT_EQ(probe_start(), kProbeFirst);
    auto next = start();
    ASSERT_TRUE(next) << next.error();
    EXPECT_EQ(next->role, InstanceRole::First);
    EXPECT_EQ(probe_start(), kProbeSignalled);
    EXPECT_TRUE(ui_.run_one(5s));
}

TEST_F(SingleInstanceService, UnansweredSignalEndsWithinTheTimeout) {
    auto holder = hold_mutex();
    // A window with the guard's names that never reads its messages makes the send run out its
    // whole timeout.
    DeafWindow deaf(identifier_);

    std::expected<shell::SingleInstanceStart, std::string> later;
    auto took = time_of([&] { later = start(300ms); });
    ASSERT_TRUE(later) << later.error();
    EXPECT_EQ(later->role, InstanceRole::Signalled);
    // With a 300 ms timeout, at least 250 ms must pass (allowing for timer slack) and less than 2
    // s.
    EXPECT_GE(took, 250ms);
    EXPECT_LT(took, 2s);
}

TEST_F(SingleInstanceService, SenderIsAnsweredEvenWhenTheUiLoopHasEnded) {
    // The poster refuses every task, as it would after the UI loop has ended, yet the window must
    // still answer the sender.
    auto first = shell::start_single_instance(identifier_, received_.callback(),
                                              [](std::function<void()>) { return false; });
    ASSERT_TRUE(first && first->role == InstanceRole::First);
    expect_signalled_quickly();  // an answer, not a timeout
    // Refused tasks never run, so no signal is recorded.
    EXPECT_TRUE(signals().empty());
}

}  // namespace
