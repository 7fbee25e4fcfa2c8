/*
 * Fixes the main, overlay and game window labels and sorts a label into one of those kinds.
 */
#pragma once
#include <string_view>

namespace glimra {

inline constexpr std::string_view kMainLabel = "main";
inline constexpr std::string_view kOverlayLabel = "overlay";
inline constexpr std::string_view kGameLabelPrefix = "game-";

inline bool is_main_label(std::string_view label) { return label == kMainLabel; }
inline bool is_overlay_label(std::string_view label) { return label == kOverlayLabel; }
// "game-" alone counts: its catalog id is the empty text.
inline bool is_game_label(std::string_view label) { return label.starts_with(kGameLabelPrefix); }
// Meant for labels that pass is_game_label: "game-7" gives "7", and a label shorter than the
// prefix makes substr throw.
inline std::string_view game_id_of(std::string_view label) { return label.substr(kGameLabelPrefix.size()); }

}  // namespace glimra
