/*
 * Implements the settings and session command bodies on top of the settings and session file code.
 * Each body takes the user's data, does one load, save or removal, and returns a JSON answer or
 * error text for the dispatcher to send.
 */
#include "data/data_commands.h"

#include "data/session_file.h"
#include "data/settings_file.h"

namespace glimra {

shell::Json get_settings(const UserData& user) {
    // The flags come straight from the saved choices; the header notes that an unset one reads
    // false.
    const SavedChoices choices = saved_choices(user.identifier);
    return shell::Json{{"fullscreen", choices.fullscreen}, {"remix", choices.remix}};
}

std::expected<shell::Json, std::string> set_display(const UserData& user, bool fullscreen,
                                                    const std::function<void(bool)>& switch_main) {
    // On the UI thread: a lock held elsewhere answers at once instead of freezing the windows.
    if (auto saved = save_setting(user.identifier, "fullscreen", fullscreen, kUiThreadSaveWait); !saved) {
        return std::unexpected(saved.error());
    }
    // An empty switch_main still saves the choice, and nothing else happens.
    if (switch_main) switch_main(fullscreen);
    return shell::Json();
}

shell::Json session(const UserData& user) {
    auto valid = load_session(user);
    // Anything load_session does not return becomes null.
    return valid ? std::move(*valid) : shell::Json();
}

std::expected<shell::Json, std::string> set_session(const UserData& user, const std::string& token,
                                                    const std::string& address,
                                                    const std::string& career, double expires_at) {
    if (auto stored = store_session(user, token, address, career, expires_at); !stored) {
        return std::unexpected(stored.error());
    }
    return shell::Json();
}

shell::Json clear_session(const UserData& user) {
    // remove_session's outcome is not checked, so a failed delete still answers null.
    remove_session(user);
    return shell::Json();
}

}  // namespace glimra
