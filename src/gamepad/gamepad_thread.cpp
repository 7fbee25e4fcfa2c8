#include "gamepad/gamepad_thread.h"

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <system_error>

#include "gamepad/gamepad_loop.h"
#include "gamepad/system_pad_source.h"
#include "gamepad/window_gamepad_actions.h"
#include "shell/app_core.h"

namespace glimra {
namespace {

// A pause that a stop request cuts short, so the host's teardown never waits out a cycle.
void pause_unless_stopped(std::chrono::milliseconds pause, const std::stop_token& stop) {
    std::mutex mutex;
    std::condition_variable_any woken;
    std::unique_lock hold(mutex);
    woken.wait_for(hold, stop, pause, [] { return false; });
}

}  // namespace

void gamepad_thread(shell::App app, std::shared_ptr<FirstLoadGate> gate, std::stop_token stop) {
    if (gate) gate->wait(kPadStartLimit, stop);
    if (stop.stop_requested()) return;
    // Built here so that every call into the pad library stays on this thread.
    SystemPadSource source;
    WindowGamepadActions actions(std::move(app));
    run_gamepad_loop(
        source, actions, [&stop](std::chrono::milliseconds pause) { pause_unless_stopped(pause, stop); }, stop);
}

GamepadThread::GamepadThread(shell::App app, std::shared_ptr<FirstLoadGate> gate)
    : thread_([app = std::move(app), gate = std::move(gate)](std::stop_token stop) mutable {
          gamepad_thread(std::move(app), std::move(gate), std::move(stop));
      }) {}

GamepadThread::~GamepadThread() {
    thread_.request_stop();
    // A thread cannot wait for itself; this one ends on its own once it sees the request.
    if (thread_.get_id() == std::this_thread::get_id()) thread_.detach();
}

void start_gamepad_thread(const shell::App& app, std::shared_ptr<FirstLoadGate> gate) {
    std::weak_ptr<shell::AppCore> host = app.core();
    auto again = [host, gate]() -> std::shared_ptr<void> {
        auto core = host.lock();
        if (!core) return nullptr;
        try {
            return std::make_shared<GamepadThread>(shell::App(core), gate);
        } catch (const std::system_error& error) {
            // As at start-up: a host without the thread it needs does not run on.
            std::fprintf(stderr, "the gamepad thread cannot start: %s\n", error.what());
            std::abort();
        }
    };
    app.core()->keep_service(std::make_shared<GamepadThread>(app, gate), std::move(again));
}

}  // namespace glimra
