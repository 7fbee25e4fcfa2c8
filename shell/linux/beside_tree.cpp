/*
 * Names, checks and clears the entries the updater keeps beside an installed tree: hidden names in
 * the tree's parent folder, made of the tree's name and a suffix from names_beside_tree. Fixed
 * names come from beside_tree; names with random letters are found by scanning the parent in
 * leftovers and cleared by remove_leftovers, which spares temporaries a writer still holds locked.
 * An entry whose kind, size or owner does not fit its role is an oddity that pass_over removes and
 * reports on standard error. Entries are examined with lstat, so a link is judged as a link, never
 * as what it leads to.
 */
#include "shell/platform/beside_tree.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <optional>
#include <system_error>

namespace shell {
namespace {

namespace fs = std::filesystem;

// Records, notes and their temporaries hold a line or three: anything larger was not written here.
constexpr off_t kMaxSmallFile = 4096;
// random_role accepts a name only when exactly this many alphanumeric characters follow its
// prefix.
constexpr std::size_t kRandomLetters = 6;

// Block and character devices both fall through to "a device".
std::string kind_of(const struct stat& info) {
    if (S_ISREG(info.st_mode)) return "a file";
    if (S_ISDIR(info.st_mode)) return "a folder";
    if (S_ISLNK(info.st_mode)) return "a link";
    if (S_ISFIFO(info.st_mode)) return "a FIFO";
    if (S_ISSOCK(info.st_mode)) return "a socket";
    return "a device";
}

bool wants_folder(BesideRole role) { return role == BesideRole::KeptTree || role == BesideRole::WorkFolder; }

// Empty when the entry fits its role: a folder, or a regular file of at most kMaxSmallFile bytes,
// owned by the effective user; for example, a 5000-byte record gives "a file of 5000 bytes".
std::string oddity_of(const struct stat& info, BesideRole role) {
    if (wants_folder(role)) {
        if (!S_ISDIR(info.st_mode)) return kind_of(info);
    } else if (!S_ISREG(info.st_mode)) {
        return kind_of(info);
    } else if (info.st_size > kMaxSmallFile) {
        return "a file of " + std::to_string(info.st_size) + " bytes";
    }
    // substr(2) drops the leading "a ", so "a folder" becomes "another user's folder".
    if (info.st_uid != ::geteuid()) return "another user's " + kind_of(info).substr(2);
    return {};
}

// The role of a name with random letters, if it is one.
std::optional<BesideRole> random_role(const std::string& stem, const std::string& name) {
    // For tree "/opt/app" the stem is ".app" and "-staging-" gives the 13-character prefix
    // ".app-staging-", so ".app-staging-Ab12cd", 19 characters, has the role WorkFolder.
    for (const auto& entry : names_beside_tree()) {
        if (!entry.random) continue;
        const std::string prefix = stem + std::string(entry.suffix);
        if (name.size() != prefix.size() + kRandomLetters || name.compare(0, prefix.size(), prefix) != 0) continue;
        bool letters = true;
        for (std::size_t i = prefix.size(); i < name.size(); ++i)
            letters = letters && std::isalnum(static_cast<unsigned char>(name[i]));
        if (letters) return entry.role;
    }
    return std::nullopt;
}

// A temporary that a writer still holds is at work, unless it is a record's second name (a
// crash between the record's link and the temporary's removal), whose lock is the record's.
bool being_written(const fs::path& tree, const fs::path& path) {
    // O_NOFOLLOW makes a link fail to open rather than be followed, and O_NONBLOCK keeps a FIFO
    // that took the name from stalling the open.
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    // What cannot be opened counts as not being written, so remove_leftovers goes on to remove it.
    if (fd < 0) return false;
    struct stat held {};
    bool second_name = false;
    if (::fstat(fd, &held) == 0)
        for (const auto& entry : names_beside_tree()) {
            struct stat named {};
            // Same device and inode as a record means the temporary is that record's second name.
            second_name = second_name ||
                          (entry.role == BesideRole::Record && ::lstat(beside_tree(tree, entry.suffix).c_str(), &named) == 0 &&
                           named.st_dev == held.st_dev && named.st_ino == held.st_ino);
        }
    // A lock taken here by this probe is dropped again by the close below.
    const bool locked = !second_name && ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    ::close(fd);
    return locked;
}

// A folder goes with all its contents; an entry already gone counts as removed.
void remove_entry(const fs::path& path, const struct stat& info, std::error_code& error) {
    if (S_ISDIR(info.st_mode)) {
        fs::remove_all(path, error);
    } else if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
        error = std::error_code(errno, std::system_category());
    }
}

}  // namespace

// The dot in "-pending." keeps a temporary's names apart from the record "-pending" itself.
const std::vector<BesideName>& names_beside_tree() {
    static const std::vector<BesideName> names = {
        {"-pending", BesideRole::Record, false},
        {"-restoring", BesideRole::Record, false},
        {"-confirmed", BesideRole::Record, false},
        {"-pending.", BesideRole::Temporary, true},
        {"-refused-version", BesideRole::Note, false},
        {"-refused-version.", BesideRole::Temporary, true},
        {"-unconfirmed-version", BesideRole::Note, false},
        {"-unconfirmed-version.", BesideRole::Temporary, true},
        {"-kept", BesideRole::KeptTree, false},
        {"-staging-", BesideRole::WorkFolder, true},
        {"-failed-", BesideRole::WorkFolder, true},
        {"-old-", BesideRole::WorkFolder, true},
    };
    return names;
}

// Tree "/opt/app" with "-kept" gives "/opt/.app-kept".
fs::path beside_tree(const fs::path& tree, std::string_view suffix) {
    return tree.parent_path() / ("." + tree.filename().string() + std::string(suffix));
}

std::string beside_oddity(const fs::path& path, BesideRole role) {
    struct stat info {};
    // An absent entry gives the same empty answer as a fitting one.
    if (::lstat(path.c_str(), &info) != 0) return {};
    return oddity_of(info, role);
}

// What is there is looked at again here, so that an entry of the updater's own made in its
// place meanwhile stays.
void pass_over(const fs::path& path, BesideRole role) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return;
    const std::string what = oddity_of(info, role);
    if (what.empty()) return;
    std::error_code error;
    // Only what oddity_of just flagged is removed, and the message names its oddity.
    remove_entry(path, info, error);
    if (error) {
        std::fprintf(stderr, "update: passed over %s (%s), which cannot be removed: %s\n", path.c_str(), what.c_str(),
                     error.message().c_str());
    } else {
        std::fprintf(stderr, "update: passed over %s (%s) and removed it\n", path.c_str(), what.c_str());
    }
}

// Only fixed names are looked at here; names with random letters are left to leftovers.
void pass_over_odd_entries(const fs::path& tree) {
    for (const auto& entry : names_beside_tree())
        if (!entry.random) pass_over(beside_tree(tree, entry.suffix), entry.role);
}

std::vector<fs::path> leftovers(const fs::path& tree) {
    std::vector<fs::path> found;
    const std::string stem = "." + tree.filename().string();
    std::error_code error;
    // A read error ends the scan quietly, so the list can be partial, and a missing parent gives
    // none.
    for (fs::directory_iterator entry(tree.parent_path(), error), end; !error && entry != end; entry.increment(error))
        if (random_role(stem, entry->path().filename().string())) found.push_back(entry->path());
    return found;
}

void remove_leftovers(const fs::path& tree, const std::vector<fs::path>& found) {
    const std::string stem = "." + tree.filename().string();
    for (const auto& path : found) {
        // Each path is looked at again, since it may have changed or gone since leftovers found
        // it.
        const auto role = random_role(stem, path.filename().string());
        struct stat info {};
        if (!role || ::lstat(path.c_str(), &info) != 0) continue;
        if (!oddity_of(info, *role).empty()) {
            pass_over(path, *role);
            continue;
        }
        // A temporary still locked by a writer stays for that writer.
        if (*role == BesideRole::Temporary && being_written(tree, path)) continue;
        std::error_code error;
        remove_entry(path, info, error);
        // A failure is reported and the loop goes on with the next path.
        if (error) std::fprintf(stderr, "update: cannot remove %s: %s\n", path.c_str(), error.message().c_str());
    }
}

}  // namespace shell
