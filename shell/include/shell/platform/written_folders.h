#pragma once
// Every folder the process and the libraries it loads write in, with the place each comes
// from: one list, so that a run as root can make sure, before anything is made, that all of
// them belong to the one user it runs as.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

// Who settles that a folder of the list is the process's own.
enum class FolderCheck {
    Start,     // its owner takes part in the start's choice of user (home_owner.h)
    WhereUsed, // its writer takes only a folder of the process's own user, and passes others over
};

struct WrittenFolder {
    std::string_view writer;  // who writes there, for messages and tests
    std::string_view place;   // where its path comes from, as the README says it
    FolderCheck check = FolderCheck::Start;
    std::optional<std::filesystem::path> path;  // none: nothing is written there in this environment
};

// The list for the current environment, identifier naming the host's own folders. On
// Windows, empty: a profile's folders are its user's.
std::vector<WrittenFolder> written_folders(std::string_view identifier);

}  // namespace shell
