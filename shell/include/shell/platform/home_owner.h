#pragma once
// A run as root with another user's home (sudo that keeps HOME, a root shell in the user's
// session) works as that user: what it makes there is the user's, and it reaches nothing of
// root's that the user could not.
#include <expected>
#include <string>

namespace shell {

// When this process runs as root and $HOME is a folder of another user, becomes that user
// for good: the user's group list, then group, then user, each checked, before anything is
// made. Nothing when it does not run as root or the home is root's. On Windows, nothing.
// Answers the platform's error text when the user could not be become; the process must
// then not go on.
std::expected<void, std::string> become_home_owner();

}  // namespace shell
