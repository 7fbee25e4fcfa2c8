#include "gamepad/gamepad_thread.h"

#include <thread>

#include "gamepad/gamepad_loop.h"
#include "gamepad/system_pad_source.h"
#include "gamepad/window_gamepad_actions.h"

namespace glimra {

void gamepad_thread(shell::App app, std::shared_ptr<FirstLoadGate> gate) {
    if (gate) gate->wait(kPadStartLimit);
    // Built here so that every call into the pad library stays on this thread.
    SystemPadSource source;
    WindowGamepadActions actions(std::move(app));
    run_gamepad_loop(source, actions, [](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); });
}

}  // namespace glimra
