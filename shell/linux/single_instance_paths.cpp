/*
 * Chooses and prepares the folder that holds the instance lock and socket, and checks the
 * identifier that names them. RuntimeFolderOrder::next walks three places in turn:
 * $XDG_RUNTIME_DIR, a per-user folder under the shared root, and a folder under the home's .cache.
 * It advances before each try, so no place is tried twice, and pass_over collects the reason for
 * each rejection. Every accepted folder must also leave room for the socket path in a sockaddr_un.
 */
#include "single_instance_paths.h"

#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

namespace shell::single_instance_detail {
namespace {

std::string errno_text(int error) { return std::strerror(error); }

bool socket_path_fits(const std::string& path) { return path.size() < sizeof(sockaddr_un{}.sun_path); }

// A failure here adds no reason, unlike the other places. stat follows links, so a link to a
// suitable folder is accepted.
bool usable_xdg_folder(const char* xdg, std::string_view identifier, uid_t uid) {
    if (xdg == nullptr || xdg[0] != '/') return false;
    struct stat info {};
    if (::stat(xdg, &info) != 0) return false;
    return S_ISDIR(info.st_mode) && info.st_uid == uid && (info.st_mode & 077) == 0 &&
           socket_path_fits(paths_in(xdg, identifier).socket);
}

// Makes folder with mode 0700 when it is missing, then accepts it only as a real folder
// of uid closed to everyone else: what it holds is then this user's alone.
std::expected<void, std::string> claim_private_folder(const std::string& folder, std::string_view identifier,
                                                      uid_t uid) {
    // An existing entry is not an error here; the checks below decide whether it serves.
    if (::mkdir(folder.c_str(), 0700) == 0) {
        // The umask may have taken bits away; the owner needs all three.
        if (::chmod(folder.c_str(), 0700) != 0)
            return std::unexpected("cannot set the mode of " + folder + ": " + errno_text(errno));
    } else if (errno != EEXIST) {
        return std::unexpected("cannot create " + folder + ": " + errno_text(errno));
    }
    struct stat info {};
    // lstat rather than stat: a symbolic link in the folder's place fails the folder test instead
    // of being followed.
    if (::lstat(folder.c_str(), &info) != 0)
        return std::unexpected("cannot inspect " + folder + ": " + errno_text(errno));
    if (!S_ISDIR(info.st_mode)) return std::unexpected(folder + " is not a folder");
    if (info.st_uid != uid) return std::unexpected(folder + " belongs to another user");
    // All nine permission bits must equal 0700, so a folder with fewer owner bits is rejected too.
    if ((info.st_mode & 0777) != 0700) return std::unexpected(folder + " is open to other users");
    if (!socket_path_fits(paths_in(folder, identifier).socket))
        return std::unexpected("the socket address in " + folder + " is too long");
    return {};
}

// A folder in which nobody but uid (and root) can make or rename an entry.
std::expected<void, std::string> check_closed_folder(const std::string& folder, uid_t uid) {
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0)
        return std::unexpected("cannot inspect " + folder + ": " + errno_text(errno));
    if (!S_ISDIR(info.st_mode)) return std::unexpected(folder + " is not a folder");
    // Root may own the folder as well. Group or other write bits would let others make or rename
    // entries, while read bits are allowed.
    if (info.st_uid != uid && info.st_uid != 0) return std::unexpected(folder + " belongs to another user");
    if ((info.st_mode & 022) != 0) return std::unexpected(folder + " is writable by other users");
    return {};
}

// With home "/home/u" and identifier "app", the result is "/home/u/.cache/app-runtime". Home and
// .cache must both be closed folders, and .cache is made with mode 0700 when missing.
std::expected<std::string, std::string> folder_in_home(const std::string& home, std::string_view identifier,
                                                       uid_t uid) {
    if (home.empty() || home.front() != '/') return std::unexpected(std::string("no home folder"));
    if (auto closed = check_closed_folder(home, uid); !closed) return std::unexpected(closed.error());
    const std::string cache = home + "/.cache";
    if (::mkdir(cache.c_str(), 0700) != 0 && errno != EEXIST)
        return std::unexpected("cannot create " + cache + ": " + errno_text(errno));
    if (auto closed = check_closed_folder(cache, uid); !closed) return std::unexpected(closed.error());
    std::string folder = cache + "/" + std::string(identifier) + "-runtime";
    if (auto claimed = claim_private_folder(folder, identifier, uid); !claimed) return std::unexpected(claimed.error());
    return folder;
}

}  // namespace

std::expected<void, std::string> check_identifier(std::string_view identifier) {
    // "my.app" passes, while "", ".app" and "a/b" are refused, so the identifier can be neither
    // "." nor ".." and holds no path separator.
    if (identifier.empty() || identifier.front() == '.')
        return std::unexpected("single-instance identifier \"" + std::string(identifier) +
                               "\" cannot name a file");
    for (char c : identifier) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  c == '.' || c == '-' || c == '_';
        if (!ok)
            return std::unexpected("single-instance identifier \"" + std::string(identifier) +
                                   "\" cannot name a file");
    }
    return {};
}

InstancePaths paths_in(const std::string& folder, std::string_view identifier) {
    std::string base = folder + "/" + std::string(identifier);
    // For folder "/tmp/app-1000" and identifier "app", this gives "/tmp/app-1000/app-sim.lock" and
    // "/tmp/app-1000/app-sic-siw.sock".
    return {folder, base + "-sim.lock", base + "-sic-siw.sock"};
}

RuntimeFolderOrder::RuntimeFolderOrder(RuntimeFolderPlaces places, std::string_view identifier, uid_t uid)
    : places_(std::move(places)), identifier_(identifier), uid_(uid) {}

std::optional<std::string> RuntimeFolderOrder::next() {
    // Each branch moves next_ on before trying its place, so a later call resumes after that place
    // whether it was returned or rejected.
    if (next_ == Place::RuntimeDir) {
        next_ = Place::Shared;
        if (usable_xdg_folder(places_.xdg_runtime_dir, identifier_, uid_)) return std::string(places_.xdg_runtime_dir);
    }
    if (next_ == Place::Shared) {
        next_ = Place::Home;
        // The shared folder's name is the one every start of this user looks at first, so two
        // starts agree on it; the home's folder serves only when that one cannot.
        std::string shared = places_.shared_root + "/" + identifier_ + "-" + std::to_string(uid_);
        // With shared root "/tmp", identifier "app" and uid 1000, the folder is "/tmp/app-1000".
        // If it is rejected, the reason is recorded and the home place is tried within the same
        // call.
        auto claimed = claim_private_folder(shared, identifier_, uid_);
        if (claimed) return shared;
        pass_over(claimed.error());
    }
    if (next_ == Place::Home) {
        next_ = Place::None;
        auto in_home = folder_in_home(places_.home, identifier_, uid_);
        if (in_home) return *in_home;
        pass_over(in_home.error());
    }
    // Once the home place has been tried, next_ is None, and every later call also returns none.
    return std::nullopt;
}

void RuntimeFolderOrder::pass_over(const std::string& reason) {
    if (!reasons_.empty()) reasons_ += "; ";
    reasons_ += reason;
}

std::expected<std::string, std::string> resolve_runtime_folder(const RuntimeFolderPlaces& places,
                                                               std::string_view identifier, uid_t uid) {
    RuntimeFolderOrder order(places, identifier, uid);
    // Only the first usable folder is wanted, so the reasons cover just the places rejected before
    // it.
    if (auto folder = order.next()) return *folder;
    return std::unexpected(order.reasons());
}

RuntimeFolderPlaces runtime_folder_places() {
    // XDG_RUNTIME_DIR stays null when unset, and usable_xdg_folder then rejects it.
    RuntimeFolderPlaces places{std::getenv("XDG_RUNTIME_DIR"), "/tmp", {}};
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
        places.home = home;
        return places;
    }
    // If the lookup fails or finds no entry, home stays empty and folder_in_home answers "no home
    // folder".
    std::vector<char> buffer(16384);
    passwd entry {};
    passwd* found = nullptr;
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr) {
        places.home = found->pw_dir;
    }
    return places;
}

}  // namespace shell::single_instance_detail
