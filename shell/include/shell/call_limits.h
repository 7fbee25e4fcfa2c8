#pragma once
// How much of the host a page's calls may take. The web process refuses what exceeds them
// before anything crosses to the host; the host refuses an oversized call again on arrival.
#include <cstddef>
#include <string>

namespace shell {

// The largest call: the command name and the arguments' JSON text together. The largest
// call a page makes (a session with its token) is a few kilobytes.
inline constexpr std::size_t kMaxCallBytes = 64 * 1024;

// Calls of one frame that may wait for their answers at once; a flood beyond them is refused
// in the page's own process and never queues up in front of the other windows' calls. Each
// frame has its own, so a frame of another site in a game's page cannot use up the game's.
inline constexpr std::size_t kMaxCallsWaiting = 64;

inline std::string call_too_large_text() {
    return "the call is larger than " + std::to_string(kMaxCallBytes / 1024) + " KiB";
}

inline std::string too_many_calls_text() {
    return "more than " + std::to_string(kMaxCallsWaiting) + " calls of this frame wait for the host";
}

}  // namespace shell
