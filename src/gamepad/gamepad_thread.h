#pragma once
#include "shell/app.h"

namespace glimra {

// The gamepad thread's body: polls the pads for the life of the process, and returns only
// when the pad library is missing. Start it on a plain thread of its own and detach it.
void gamepad_thread(shell::App app);

}  // namespace glimra
