#include "shell/platform/home_owner.h"

#include <grp.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <vector>

#include "folder_owners.h"
#include "shell/platform/written_folders.h"

namespace shell {
namespace {

using namespace folder_owners_detail;

std::unexpected<std::string> failed(const char* step) {
    return std::unexpected(std::string(step) + ": " + std::system_category().message(errno));
}

// The user's entry in the user database: its name and group. None when there is none.
std::optional<std::pair<std::string, gid_t>> user_entry(uid_t user) {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    struct passwd entry {};
    struct passwd* found = nullptr;
    while (::getpwuid_r(user, &entry, buffer.data(), buffer.size(), &found) == ERANGE) buffer.resize(buffer.size() * 2);
    if (found == nullptr) return std::nullopt;
    return std::pair{std::string(found->pw_name), found->pw_gid};
}

// The group list the database gives the user, their group and the user, each checked, and
// no way back to root.
std::expected<void, std::string> become(uid_t user) {
    const auto entry = user_entry(user);
    if (!entry) return std::unexpected("uid " + std::to_string(user) + " has no entry in the user database");
    const gid_t group = entry->second;
    if (::initgroups(entry->first.c_str(), group) != 0) return failed("initgroups");
    if (::setresgid(group, group, group) != 0) return failed("setresgid");
    if (::setresuid(user, user, user) != 0) return failed("setresuid");

    uid_t real = 0, effective = 0, saved = 0;
    gid_t real_group = 0, effective_group = 0, saved_group = 0;
    if (::getresuid(&real, &effective, &saved) != 0 || ::getresgid(&real_group, &effective_group, &saved_group) != 0 ||
        real != user || effective != user || saved != user || real_group != group || effective_group != group ||
        saved_group != group) {
        return std::unexpected(std::string("the folders' owner could not be become"));
    }
    if (::setuid(0) == 0) return std::unexpected(std::string("root could be taken back"));
    // Nothing of root's is held yet: the process is the user's own, /proc entries included.
    (void)::prctl(PR_SET_DUMPABLE, 1);
    return {};
}

}  // namespace

std::expected<void, std::string> become_owner_of_written_folders(std::string_view identifier) {
    std::vector<OwnedFolder> owned;
    for (const auto& folder : written_folders(identifier)) {
        if (folder.check != FolderCheck::Start || !folder.path) continue;
        owned.push_back({*folder.path, folder.writer, owner_of_nearest(*folder.path)});
    }
    const auto user = user_to_become(owned, ::geteuid(), [](uid_t uid) { return user_entry(uid).has_value(); });
    if (!user) return std::unexpected(user.error());
    if (!*user) return {};
    return become(**user);
}

}  // namespace shell
