/*
 * Merges the slots into one button set, then reports a press only when a button goes from up to
 * down between cycles.
 */
#include "gamepad/pad_edges.h"

namespace glimra {

PadButtons combine_pads(const PadSlots& slots) {
    PadButtons down;
    for (const auto& pad : slots) {
        if (!pad) continue;
        down.start = down.start || pad->start;
        down.guide = down.guide || pad->guide;
    }
    return down;
}

PadPresses ButtonEdges::next(PadButtons now) {
    PadPresses presses{.start = now.start && !previous_.start, .guide = now.guide && !previous_.guide};
    previous_ = now;
    return presses;
}

}  // namespace glimra
