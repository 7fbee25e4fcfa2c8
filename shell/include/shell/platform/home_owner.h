#pragma once
// A run as root works as the one user whose folders it writes (sudo that keeps HOME, su
// that keeps the XDG folders), or not at all: what it makes is that user's, it reaches
// nothing of root's that the user could not, and it never keeps a group the user was not
// given.
#include <expected>
#include <string>
#include <string_view>

namespace shell {

// Looks at the owner of every folder of written_folders(identifier) that the start decides
// on, before anything is made. As root: all root's, nothing changes; all of one other user
// with an entry in the user database, the process becomes that user for good (their group
// list, their group, then the user, each checked). Folders of different users, or of a
// user the database does not know, answer a text that names the folder: the process must
// then not start. Not as root, a folder of a user other than itself or root answers such
// a text too. On Windows, nothing.
std::expected<void, std::string> become_owner_of_written_folders(std::string_view identifier);

}  // namespace shell
