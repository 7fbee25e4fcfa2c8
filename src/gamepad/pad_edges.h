#pragma once
#include "gamepad/pad_source.h"

namespace glimra {

// Buttons that went down in this cycle and were up in the one before.
struct PadPresses {
    bool start = false;
    bool guide = false;
    bool operator==(const PadPresses&) const = default;
};

// All connected pads count as one: a button is down when it is down on any of them.
PadButtons combine_pads(const PadSlots& slots);

// Remembers the previous cycle's buttons; both start up, so a button held from the
// beginning counts as pressed in the first cycle.
class ButtonEdges {
public:
    PadPresses next(PadButtons now);

private:
    PadButtons previous_;
};

}  // namespace glimra
