#pragma once
// The default window icon: the icon resource 32512 of a module, at the system's icon size,
// as RGBA pixels.
#include <windows.h>

#include <expected>
#include <optional>
#include <string>

#include "shell/window_spec.h"

namespace shell::windows {

inline constexpr int kDefaultIconResource = 32512;

// The icon's pixels, or why there are none. module null: the program's own file.
std::expected<Icon, std::string> load_icon_pixels(HMODULE module = nullptr);

// The same with the reason dropped: a window with no icon of its own then shows none.
std::optional<Icon> load_default_window_icon(HMODULE module = nullptr);

}  // namespace shell::windows
