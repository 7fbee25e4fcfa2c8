#pragma once
#include <chrono>
#include <functional>
#include <stop_token>
#include <string_view>

#include "gamepad/gamepad_actions.h"
#include "gamepad/pad_edges.h"
#include "gamepad/pad_source.h"

namespace glimra {

inline constexpr std::chrono::milliseconds kPadPollInterval{50};
// START presses Escape only in the flagship game.
inline constexpr std::string_view kFlagshipGameLabel = "game-quillmar";

using PadSleep = std::function<void(std::chrono::milliseconds)>;

// START is handled before GUIDE when both went down in the same cycle.
void act_on_presses(PadPresses presses, GamepadActions& actions);

// Starts the source and polls it every kPadPollInterval until stop is requested (never, for
// the host's own thread). Returns at once when the pad library is missing.
void run_gamepad_loop(PadSource& source, GamepadActions& actions, const PadSleep& sleep,
                      std::stop_token stop = {});

}  // namespace glimra
