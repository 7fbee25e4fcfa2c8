#pragma once
// The Remix account: the sign-in window and the reports of the sign-in state.
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/app.h"

namespace glimra {

inline constexpr std::string_view kRemixLabel = "remix";
inline constexpr const char* kRemixEvent = "glimra://remix";
inline constexpr const char* kBadAddressText = "Bad address";

// The parser's form of the Remix site's start page (the setting with the path "/"); none
// when it does not parse.
std::optional<std::string> remix_start_address();

shell::WindowSpec remix_window_spec(const shell::App& app, std::string start_address,
                                    std::vector<shell::InitScript> scripts);

// Brings an open remix window forward untouched, else builds it. Answers null, "Bad
// address" or the window shell's error text.
std::expected<shell::Json, std::string> connect_remix(const shell::App& app);

// The remix window, or the window of a catalog game with the remix flag (exact id).
bool may_report_remix(std::string_view caller_label);

// Saves `remix`, tells every window, and after a sign-in completed in the remix window closes
// it and brings the main window forward. Another caller changes nothing.
void set_remix(const shell::App& app, const shell::Window& caller, bool connected, bool done);

}  // namespace glimra
