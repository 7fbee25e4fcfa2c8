#pragma once
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "shell/app.h"

namespace glimra {

inline constexpr const char* kUnknownGameText = "Unknown game";

struct PlayRequest {
    std::string game;               // catalog id
    std::optional<std::string> join;
    bool replace = false;           // close every other game window first
    std::optional<std::string> name;
};

// Closes the other games when asked, then opens the game or brings its window forward.
std::expected<void, std::string> play(const shell::App& app, const PlayRequest& request);

// Brings an open game window forward (handing it an accepted join code) or builds it.
// Fails with "Unknown game", "Bad game address" or the window build's error text.
std::expected<void, std::string> open_game(const shell::App& app, std::string_view game,
                                           const std::optional<std::string>& join,
                                           const std::optional<std::string>& name);

// Takes the overlay down, brings the library back and closes the running game.
void exit_game(const shell::App& app);

}  // namespace glimra
