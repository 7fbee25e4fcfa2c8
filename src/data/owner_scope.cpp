#include "data/owner_scope.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <system_error>

namespace glimra {
namespace {

static_assert(sizeof(gid_t) == sizeof(std::uint32_t) && sizeof(uid_t) == sizeof(std::uint32_t));

std::string error_text(int error) { return std::system_category().message(error); }

// The raw calls, not the C library's: these change the calling thread alone, where the
// library would change every thread of the process.
std::uint32_t thread_fs_user() { return static_cast<std::uint32_t>(::syscall(SYS_setfsuid, -1)); }
std::uint32_t thread_fs_group() { return static_cast<std::uint32_t>(::syscall(SYS_setfsgid, -1)); }

bool set_thread_groups(const std::vector<std::uint32_t>& groups) {
    return ::syscall(SYS_setgroups, groups.size(), groups.data()) == 0;
}
// setfsuid and setfsgid answer the old value whatever happens: read back to know.
bool set_thread_fs_user(std::uint32_t user) {
    ::syscall(SYS_setfsuid, user);
    return thread_fs_user() == user;
}
bool set_thread_fs_group(std::uint32_t group) {
    ::syscall(SYS_setfsgid, group);
    return thread_fs_group() == group;
}

struct Owner {
    uid_t user;
};

// Whoever may change the folders at or above folder: the owner of the first one (or link)
// on the way down from / that is not root's. A link of root's is followed; the way stops
// at the first entry not made yet, which whoever owns the folder above it will make.
std::optional<Owner> owner_of_folders(const std::filesystem::path& folder) {
    constexpr int kMaxLinks = 40;  // the kernel's own limit
    std::vector<std::filesystem::path> left;  // the parts still to walk, the next one last
    auto push_parts = [&left](const std::filesystem::path& path) {
        std::vector<std::filesystem::path> parts;
        for (const auto& part : path.relative_path()) parts.push_back(part);
        left.insert(left.end(), parts.rbegin(), parts.rend());
    };
    push_parts(std::filesystem::absolute(folder));
    std::filesystem::path at = "/";
    for (int links = 0; !left.empty();) {
        const std::filesystem::path part = left.back();
        left.pop_back();
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            at = at.parent_path();
            continue;
        }
        const std::filesystem::path next = at / part;
        struct stat info {};
        if (::lstat(next.c_str(), &info) != 0) break;
        if (info.st_uid != 0) return Owner{info.st_uid};
        if (!S_ISLNK(info.st_mode)) {
            at = next;
            continue;
        }
        std::error_code error;
        const std::filesystem::path target = std::filesystem::read_symlink(next, error);
        if (error || ++links > kMaxLinks) break;
        if (target.is_absolute()) at = "/";
        push_parts(target);
    }
    return std::nullopt;
}

// The owner's primary group and group list, from the user database; none for a user it
// does not know, who was given no group at all.
std::optional<std::pair<std::uint32_t, std::vector<std::uint32_t>>> groups_of(const Owner& owner) {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    struct passwd entry {};
    struct passwd* found = nullptr;
    while (::getpwuid_r(owner.user, &entry, buffer.data(), buffer.size(), &found) == ERANGE) {
        buffer.resize(buffer.size() * 2);
    }
    if (found == nullptr) return std::nullopt;
    std::vector<gid_t> groups(16);
    for (;;) {
        int count = static_cast<int>(groups.size());
        if (::getgrouplist(found->pw_name, found->pw_gid, groups.data(), &count) >= 0) {
            groups.resize(static_cast<std::size_t>(count));
            break;
        }
        groups.resize(static_cast<std::size_t>(count) > groups.size() ? static_cast<std::size_t>(count)
                                                                       : groups.size() * 2);
    }
    return std::pair{static_cast<std::uint32_t>(found->pw_gid), std::vector<std::uint32_t>(groups.begin(), groups.end())};
}

std::vector<std::uint32_t> thread_groups() {
    const int count = ::getgroups(0, nullptr);
    std::vector<gid_t> groups(count > 0 ? static_cast<std::size_t>(count) : 0);
    if (count > 0 && ::getgroups(count, groups.data()) != count) groups.clear();
    return std::vector<std::uint32_t>(groups.begin(), groups.end());
}

// Going on as the wrong user would write where this thread must not: a broken invariant.
[[noreturn]] void cannot_go_back() {
    std::fputs("glimra: a thread could not take back its own identity after a save\n", stderr);
    std::abort();
}

}  // namespace

std::expected<OwnerScope, std::string> OwnerScope::take(const std::filesystem::path& folder) {
    if (::geteuid() != 0 || thread_fs_user() != 0) return OwnerScope();
    const auto owner = owner_of_folders(folder);
    if (!owner) return OwnerScope();

    const auto given = groups_of(*owner);
    // Any group would be one the folders' owner was not given, the folder's own (root's,
    // often) among them.
    if (!given) return std::unexpected("the owner of " + folder.string() + " (uid " + std::to_string(owner->user) +
                                       ") has no entry in the user database");
    const auto& [group, groups] = *given;
    Identity before{thread_fs_user(), thread_fs_group(), thread_groups()};
    // The group list first: while the thread is root it may set it.
    if (!set_thread_groups(groups)) return std::unexpected(error_text(errno));
    if (!set_thread_fs_group(group) || !set_thread_fs_user(owner->user)) {
        const int error = errno != 0 ? errno : EPERM;
        if (!set_thread_fs_user(before.user) || !set_thread_fs_group(before.group) || !set_thread_groups(before.groups)) {
            cannot_go_back();
        }
        return std::unexpected(error_text(error));
    }
    return OwnerScope(std::move(before));
}

OwnerScope::OwnerScope(OwnerScope&& other) noexcept : before_(std::move(other.before_)) { other.before_.reset(); }

OwnerScope::~OwnerScope() {
    if (!before_) return;
    // The user first: back as root, the thread may set its groups again.
    if (!set_thread_fs_user(before_->user) || !set_thread_fs_group(before_->group) ||
        !set_thread_groups(before_->groups)) {
        cannot_go_back();
    }
}

}  // namespace glimra
