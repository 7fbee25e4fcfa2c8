#include "shell/platform/home_owner.h"

#include <grp.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <vector>

namespace shell {
namespace {

std::unexpected<std::string> failed(const char* step) {
    return std::unexpected(std::string(step) + ": " + std::system_category().message(errno));
}

}  // namespace

std::expected<void, std::string> become_home_owner() {
    if (::geteuid() != 0) return {};
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] != '/') return {};
    struct stat info {};
    if (::stat(home, &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid == 0) return {};

    const uid_t user = info.st_uid;
    gid_t group = info.st_gid;
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    struct passwd entry {};
    struct passwd* found = nullptr;
    while (::getpwuid_r(user, &entry, buffer.data(), buffer.size(), &found) == ERANGE) buffer.resize(buffer.size() * 2);
    if (found != nullptr) {
        group = found->pw_gid;
        if (::initgroups(found->pw_name, group) != 0) return failed("initgroups");
    } else if (::setgroups(1, &group) != 0) {
        // A user the system does not know: the home's group alone.
        return failed("setgroups");
    }
    if (::setresgid(group, group, group) != 0) return failed("setresgid");
    if (::setresuid(user, user, user) != 0) return failed("setresuid");

    uid_t real = 0, effective = 0, saved = 0;
    gid_t real_group = 0, effective_group = 0, saved_group = 0;
    if (::getresuid(&real, &effective, &saved) != 0 || ::getresgid(&real_group, &effective_group, &saved_group) != 0 ||
        real != user || effective != user || saved != user || real_group != group || effective_group != group ||
        saved_group != group) {
        return std::unexpected(std::string("the home's owner could not be become"));
    }
    if (::setuid(0) == 0) return std::unexpected(std::string("root could be taken back"));
    // Nothing of root's is held yet: the process is the user's own, /proc entries included.
    (void)::prctl(PR_SET_DUMPABLE, 1);
    return {};
}

}  // namespace shell
