#pragma once
#include <array>
#include <string>
#include <string_view>

#include "shell/app.h"

namespace glimra {

// The catalog ids whose game windows may report scores.
inline constexpr std::array<std::string_view, 3> SCORE_GAMES = {"orlimb", "pettovan", "yuvane"};

// 4 to 96 characters of A-Z, a-z, 0-9, '_' and '-'.
bool valid_room_code(std::string_view code);

// The ScoreRun of one reported result for the game with this catalog id.
shell::Json make_score_run(std::string_view game, const shell::Json& result);

void set_room(const shell::App& app, const shell::Window& caller, const std::string& code);
shell::Json game_rooms(const shell::App& app);
shell::Json games_open(const shell::App& app);
void report_score(const shell::App& app, const shell::Window& caller, const shell::Json& result);
// Only a change of the window's state acts, paced (FullscreenPacing).
void set_fullscreen(const shell::App& app, const shell::Window& caller, bool on);

}  // namespace glimra
