#pragma once
#include <chrono>
#include <memory>

#include "shell/app.h"
#include "state/first_load_gate.h"

namespace glimra {

// A gamepad can wait this long for the launcher page's first load.
inline constexpr std::chrono::seconds kPadStartLimit{10};

// The gamepad thread's body: once the gate opens (or its limit passes), loads the pad
// library and polls the pads for the life of the process; returns only when the library is
// missing. Start it on a plain thread of its own and detach it.
void gamepad_thread(shell::App app, std::shared_ptr<FirstLoadGate> gate);

}  // namespace glimra
