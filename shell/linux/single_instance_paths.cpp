#include "single_instance_paths.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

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

std::expected<std::string, std::string> resolve_runtime_folder(const char* xdg_runtime_dir,
                                                               const std::string& fallback_root,
                                                               std::string_view identifier,
                                                               uid_t uid) {
    if (usable_xdg_folder(xdg_runtime_dir, identifier, uid)) return std::string(xdg_runtime_dir);

    std::string folder = fallback_root + "/" + std::string(identifier) + "-" + std::to_string(uid);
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
    return folder;
}

std::expected<InstancePaths, std::string> instance_paths(std::string_view identifier) {
    if (auto ok = check_identifier(identifier); !ok) return std::unexpected(ok.error());
    auto folder = resolve_runtime_folder(std::getenv("XDG_RUNTIME_DIR"), "/tmp", identifier, ::geteuid());
    if (!folder) return std::unexpected(folder.error());
    return paths_in(*folder, identifier);
}

}  // namespace shell::single_instance_detail
