#pragma once
#include <memory>

#include "gamepad/pad_start_gate.h"
#include "shell/app.h"

namespace glimra {

// The gamepad thread's body: once the gate opens (or its limit passes), loads the pad
// library and polls the pads for the life of the process; returns only when the library is
// missing. Start it on a plain thread of its own and detach it.
void gamepad_thread(shell::App app, std::shared_ptr<PadStartGate> gate);

}  // namespace glimra
