#pragma once
// Every name the updater makes, reads, renames or removes beside an installed tree, each with
// what it may be. Whatever else is found at one of them (a FIFO, a socket, a device, a link,
// a folder or a file where the name holds none, a file too large, another user's entry) is
// never read, followed, locked or moved into the tree's place: it is removed where it can be
// and named once on standard error. There is no lock file: an update's record is its lock.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

enum class BesideRole {
    Record,     // the state of an update in flight: a small regular file of this user
    Note,       // what a settled update keeps for later starts: a small regular file of this user
    Temporary,  // a record or a note being written: a small regular file of this user, locked while written
    KeptTree,   // the old tree while the new one proves itself: a folder of this user (never a link)
    WorkFolder  // an unpacked, failed or old tree under way: a folder of this user
};

struct BesideName {
    std::string_view suffix;  // after "." and the tree's own name
    BesideRole role;
    bool random;  // six random letters and digits follow the suffix
};

// The whole list, in one place.
const std::vector<BesideName>& names_beside_tree();

// The entry's path for a name without random letters.
std::filesystem::path beside_tree(const std::filesystem::path& tree, std::string_view suffix);

// Why an entry at a name of this role is not one the updater wrote; empty when it may be.
std::string beside_oddity(const std::filesystem::path& path, BesideRole role);

// An odd entry at the path goes where it can, named once on standard error.
void pass_over(const std::filesystem::path& path, BesideRole role);

// The odd entries at every name without random letters.
void pass_over_odd_entries(const std::filesystem::path& tree);

// The entries at names with random letters, which crashed installs and writes leave behind.
std::vector<std::filesystem::path> leftovers(const std::filesystem::path& tree);

// Removes them; a temporary that is still being written (locked) stays. Odd ones are named.
void remove_leftovers(const std::filesystem::path& tree, const std::vector<std::filesystem::path>& found);

}  // namespace shell
