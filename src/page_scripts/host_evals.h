#pragma once
// The short scripts the host runs in a game window's top frame. Each is none when the
// build carries no text for it.
#include <optional>
#include <string>
#include <string_view>

namespace glimra {

// JOIN_EVAL: hands an accepted party code to an open flagship window ({JOIN}).
std::optional<std::string> join_eval(std::string_view code);
// PRESS_EVAL: presses Escape in the game's frames.
std::optional<std::string> press_eval();
// PAD_HOLD_EVAL: the game sees the gamepad at rest while on ({ON}).
std::optional<std::string> pad_hold_eval(bool on);

}  // namespace glimra
