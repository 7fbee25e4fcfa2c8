#pragma once
#include <chrono>
#include <memory>
#include <stop_token>
#include <thread>

#include "shell/app.h"
#include "state/first_load_gate.h"

namespace glimra {

// A gamepad can wait this long for the launcher page's first load.
inline constexpr std::chrono::seconds kPadStartLimit{10};

// The gamepad thread's body: once the gate opens (or its limit passes), loads the pad
// library and polls the pads until stop is requested; returns at once when the library is
// missing.
void gamepad_thread(shell::App app, std::shared_ptr<FirstLoadGate> gate, std::stop_token stop);

// The gamepad thread of one host. Ending it asks the loop to stop and waits until it has,
// so that nothing of the host, SDL's pads among it, stays behind on another thread.
class GamepadThread {
public:
    // Throws std::system_error when no thread can be started.
    GamepadThread(shell::App app, std::shared_ptr<FirstLoadGate> gate);
    ~GamepadThread();
    GamepadThread(const GamepadThread&) = delete;
    GamepadThread& operator=(const GamepadThread&) = delete;

private:
    std::jthread thread_;
};

// Starts the host's gamepad thread, which ends with the host's teardown (and is started
// again when a failed restart takes the host's services back).
void start_gamepad_thread(const shell::App& app, std::shared_ptr<FirstLoadGate> gate);

}  // namespace glimra
