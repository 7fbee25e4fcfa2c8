#pragma once
// The host's two shared states, registered once by type and looked up through the app.
#include <map>
#include <mutex>
#include <string>

namespace glimra {

// The label (game-<id>) of the game window that was last active; empty until one was.
struct ActiveGame {
    std::mutex mutex;
    std::string label;
};

// Catalog id -> the room code that game's page last reported as joinable.
struct Rooms {
    std::mutex mutex;
    std::map<std::string, std::string> codes;
};

}  // namespace glimra
