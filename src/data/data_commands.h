#pragma once
// The bodies of the settings and session commands. The dispatch layer reads their
// arguments and sends their answers.
#include <expected>
#include <functional>
#include <string>

#include "data/user_data.h"
#include "shell/json.h"

namespace glimra {

// {"fullscreen": bool, "remix": bool}, each the stored bool, else false.
shell::Json get_settings(const UserData& user);

// Saves `fullscreen`, then hands the choice to switch_main (which puts the main window
// in that mode and ignores its errors). A failed save answers its error text and leaves
// the window alone, also one that finds settings.json held by another save for more than a
// frame or two (it runs on the UI thread). Answers null.
std::expected<shell::Json, std::string> set_display(const UserData& user, bool fullscreen,
                                                    const std::function<void(bool)>& switch_main);

// The valid session, or null.
shell::Json session(const UserData& user);

// Replaces the stored session. Answers null, "No data folder" or an error text.
std::expected<shell::Json, std::string> set_session(const UserData& user, const std::string& token,
                                                    const std::string& address,
                                                    const std::string& career, double expires_at);

// Deletes the stored session, ignoring every failure. Answers null.
shell::Json clear_session(const UserData& user);

}  // namespace glimra
