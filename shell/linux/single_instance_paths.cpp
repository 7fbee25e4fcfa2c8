#include "single_instance_paths.h"

#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace shell::single_instance_detail {
namespace {

std::string errno_text(int error) { return std::strerror(error); }

bool socket_path_fits(const std::string& path) { return path.size() < sizeof(sockaddr_un{}.sun_path); }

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
    if (::mkdir(folder.c_str(), 0700) == 0) {
        // The umask may have taken bits away; the owner needs all three.
        if (::chmod(folder.c_str(), 0700) != 0)
            return std::unexpected("cannot set the mode of " + folder + ": " + errno_text(errno));
    } else if (errno != EEXIST) {
        return std::unexpected("cannot create " + folder + ": " + errno_text(errno));
    }
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0)
        return std::unexpected("cannot inspect " + folder + ": " + errno_text(errno));
    if (!S_ISDIR(info.st_mode)) return std::unexpected(folder + " is not a folder");
    if (info.st_uid != uid) return std::unexpected(folder + " belongs to another user");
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
    if (info.st_uid != uid && info.st_uid != 0) return std::unexpected(folder + " belongs to another user");
    if ((info.st_mode & 022) != 0) return std::unexpected(folder + " is writable by other users");
    return {};
}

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
    return {folder, base + "-sim.lock", base + "-sic-siw.sock"};
}

std::expected<std::string, std::string> resolve_runtime_folder(const RuntimeFolderPlaces& places,
                                                               std::string_view identifier, uid_t uid) {
    if (usable_xdg_folder(places.xdg_runtime_dir, identifier, uid)) return std::string(places.xdg_runtime_dir);

    // The shared folder's name is the one every start of this user looks at first, so two
    // starts agree on it; the home's folder serves only when another user took that name.
    std::string shared = places.shared_root + "/" + std::string(identifier) + "-" + std::to_string(uid);
    auto in_shared = claim_private_folder(shared, identifier, uid);
    if (in_shared) return shared;
    auto in_home = folder_in_home(places.home, identifier, uid);
    if (in_home) return in_home;
    return std::unexpected(in_shared.error() + "; " + in_home.error());
}

RuntimeFolderPlaces runtime_folder_places() {
    RuntimeFolderPlaces places{std::getenv("XDG_RUNTIME_DIR"), "/tmp", {}};
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
        places.home = home;
        return places;
    }
    std::vector<char> buffer(16384);
    passwd entry {};
    passwd* found = nullptr;
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr) {
        places.home = found->pw_dir;
    }
    return places;
}

std::expected<InstancePaths, std::string> instance_paths(std::string_view identifier) {
    if (auto ok = check_identifier(identifier); !ok) return std::unexpected(ok.error());
    auto folder = resolve_runtime_folder(runtime_folder_places(), identifier, ::geteuid());
    if (!folder) return std::unexpected(folder.error());
    return paths_in(*folder, identifier);
}

}  // namespace shell::single_instance_detail
