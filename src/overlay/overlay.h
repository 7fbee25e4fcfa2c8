#pragma once
// The in-game overlay: the launcher page in a transparent window laid over the active game.
#include <expected>
#include <string>
#include <string_view>

#include "shell/app.h"

namespace glimra {

inline constexpr std::string_view OVERLAY_FLAG_SCRIPT = "window.__GLIMRA_OVERLAY__ = true;";
inline constexpr const char* kOverlayShownEvent = "glimra://overlay-shown";
inline constexpr const char* kOverlayHiddenEvent = "glimra://overlay-hidden";
inline constexpr const char* kNoGameRunningText = "No game is running";

// True only when the overlay window exists and says it is visible.
bool overlay_visible(const shell::App& app);

// Opens the overlay when it is hidden, closes it when it is shown. Reports nothing.
void toggle_overlay_window(const shell::App& app);

// Places the overlay over the active game window, holds the game's gamepad and shows the
// overlay, building it the first time. Nothing done before a failure is undone, except
// that a failed show lets the gamepad go again.
std::expected<void, std::string> open_overlay(const shell::App& app);

// Tells the game page to read the gamepad at rest (on) or to take it back once released.
void set_pad_hold(const shell::Window& game, bool on);

// The toggle_overlay command, paced (OverlayPacing). A game window acts only on a press of the
// player in it while it is the active window (player_pressed), and then becomes the active game.
void toggle_overlay(const shell::App& app, const shell::Window& caller, bool player_pressed);

// Takes a shown overlay out of sight because a game is going away: the overlay page hears
// glimra://overlay-hidden first and the active game gets its gamepad back.
void hide_overlay(const shell::App& app);

// The overlay window was closed from outside: the game it lay over gets its gamepad back.
void overlay_destroyed(const shell::App& app);

shell::WindowSpec overlay_window_spec(const shell::App& app);

}  // namespace glimra
