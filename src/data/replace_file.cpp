#include "data/replace_file.h"

#include <fcntl.h>
#include <sodium.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>
#include <utility>

#include "data/owner_scope.h"
#include "shell/platform/regular_file.h"

namespace glimra {
namespace {

std::string error_text(int error) { return std::system_category().message(error); }

struct Descriptor {
    int fd = -1;
    explicit Descriptor(int opened) : fd(opened) {}
    Descriptor(Descriptor&& other) noexcept : fd(std::exchange(other.fd, -1)) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    Descriptor& operator=(Descriptor&& other) noexcept {
        if (this != &other) {
            if (fd >= 0) ::close(fd);
            fd = std::exchange(other.fd, -1);
        }
        return *this;
    }
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

// 0, or the error number that stopped the write.
int write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return 0;
}

std::string temporary_name(const std::filesystem::path& path) {
    char suffix[17];
    const std::uint64_t random = (static_cast<std::uint64_t>(randombytes_random()) << 32) |
                                 randombytes_random();
    for (int i = 0; i < 16; ++i) suffix[i] = "0123456789abcdef"[(random >> (4 * i)) & 0xF];
    suffix[16] = '\0';
    return "." + path.filename().string() + "." + suffix + ".tmp";
}

std::filesystem::path folder_of(const std::filesystem::path& path) {
    return path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
}

// The path at the end of path's chain of symbolic links (path itself when it is none),
// which may not exist yet.
std::expected<std::filesystem::path, std::string> link_target(std::filesystem::path path) {
    constexpr int kMaxLinks = 40;  // the kernel's own limit
    for (int hop = 0; hop < kMaxLinks; ++hop) {
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
        std::error_code error;
        const std::filesystem::path target = std::filesystem::read_symlink(path, error);
        if (error) return std::unexpected(error.message());
        path = target.is_absolute() ? target : folder_of(path) / target;
    }
    return std::unexpected(error_text(ELOOP));
}

struct Readout {
    std::optional<std::string> bytes;  // none: no regular file is there
    bool too_large = false;            // it holds more than the limit, which was not read past
};

// The bytes of the regular file at path, or the error number that kept them from being read.
std::expected<Readout, int> read_regular_file(const std::filesystem::path& path, std::size_t max_bytes) {
    auto file = shell::open_regular_file(path, shell::FinalLink::Follow);
    if (!file) return std::unexpected(file.error());
    if (file->kind() != shell::OpenedFile::Kind::Regular) return Readout{};
    auto bytes = shell::read_opened_file(*file, max_bytes);
    if (!bytes) return std::unexpected(bytes.error());
    if (!*bytes) return Readout{std::nullopt, true};
    return Readout{std::move(*bytes)};
}

// A link in the data folder must not lead a save into another user's files: a process of
// root's, run with that user's home, would otherwise write wherever the link points.
std::expected<void, std::string> check_link_leads_to_own_file(const std::filesystem::path& link,
                                                              const struct stat& target_folder,
                                                              const struct stat* existing) {
    struct stat holder {};
    if (::stat(folder_of(link).c_str(), &holder) != 0) return std::unexpected(error_text(errno));
    const std::string name = link.filename().string();
    if (existing != nullptr) {
        if (existing->st_uid == holder.st_uid) return {};
        return std::unexpected(name + " is a link to a file of another user");
    }
    if (target_folder.st_uid == holder.st_uid) return {};
    return std::unexpected(name + " is a link into a folder of another user");
}

// The new file takes the old one's owner and group where this process may give them (root
// may, and a user may give a group of theirs).
void keep_owner(int fd, const struct stat& old) {
    if (::fchown(fd, old.st_uid, old.st_gid) != 0) (void)::fchown(fd, static_cast<uid_t>(-1), old.st_gid);
}

// Writes bytes to a file it creates in folder (never one that is there) and flushes them
// to disk; the error number when it cannot, and then nothing is left.
std::expected<Descriptor, int> write_created(int folder, const std::string& name, std::string_view bytes,
                                             mode_t mode) {
    Descriptor file{::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode)};
    if (file.fd < 0) return std::unexpected(errno);
    auto fail = [&](int error) -> std::expected<Descriptor, int> {
        ::unlinkat(folder, name.c_str(), 0);
        return std::unexpected(error);
    };
    if (const int error = write_all(file.fd, bytes); error != 0) return fail(error);
    if (::fsync(file.fd) != 0) return fail(errno);
    return file;
}

Descriptor open_folder(const std::filesystem::path& folder) {
    return Descriptor{::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
}

}  // namespace

std::expected<FileReadout, std::string> read_data_file(const std::filesystem::path& path, std::size_t max_bytes) {
    auto readout = read_regular_file(path, max_bytes);
    if (!readout) return std::unexpected(error_text(readout.error()));
    return FileReadout{std::move(readout->bytes), readout->too_large};
}

std::optional<std::string> read_whole_file(const std::filesystem::path& path, std::size_t max_bytes) {
    auto readout = read_regular_file(path, max_bytes);
    if (!readout || readout->too_large) return std::nullopt;
    return std::move(readout->bytes);
}

std::expected<void, std::string> replace_file(const std::filesystem::path& path, std::string_view bytes,
                                              mode_t mode, ExistingMode existing) {
    if (sodium_init() < 0) return std::unexpected(std::string("No random source"));
    const auto owner = OwnerScope::take(folder_of(path));
    if (!owner) return std::unexpected(owner.error());
    const auto target = link_target(path);
    if (!target) return std::unexpected(target.error());
    const std::string name = target->filename().string();
    // Every later step works in this folder, whatever its path leads to by then.
    const Descriptor folder = open_folder(folder_of(*target));
    if (folder.fd < 0) return std::unexpected(error_text(errno));

    struct stat old {};
    const bool something_there = ::fstatat(folder.fd, name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0;
    if (*target != path) {
        struct stat target_folder {};
        if (::fstat(folder.fd, &target_folder) != 0) return std::unexpected(error_text(errno));
        if (auto own = check_link_leads_to_own_file(path, target_folder, something_there ? &old : nullptr); !own) {
            return own;
        }
    }
    const bool replaces_file = something_there && S_ISREG(old.st_mode);
    std::optional<mode_t> kept_mode;
    if (replaces_file) {
        // Its owner made it read-only: a save must not undo that.
        if ((old.st_mode & 0222) == 0) return std::unexpected(error_text(EACCES));
        // Nor may a save replace what this process could not read: it would drop it unseen.
        if (const Descriptor readable{::openat(folder.fd, name.c_str(),
                                               O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY)};
            readable.fd < 0) {
            return std::unexpected(error_text(errno));
        }
        if (existing == ExistingMode::Kept) kept_mode = old.st_mode & 07777;
    }

    std::string temporary;
    std::expected<Descriptor, int> file = std::unexpected(EEXIST);
    for (int attempt = 0; attempt < 8 && !file && file.error() == EEXIST; ++attempt) {
        temporary = temporary_name(*target);
        file = write_created(folder.fd, temporary, bytes, mode);
    }
    if (!file) return std::unexpected(error_text(file.error()));

    auto fail = [&](int error) -> std::expected<void, std::string> {
        ::unlinkat(folder.fd, temporary.c_str(), 0);
        return std::unexpected(error_text(error));
    };
    if (replaces_file) keep_owner(file->fd, old);
    // After the owner: a change of owner clears the set-id bits.
    if (kept_mode && ::fchmod(file->fd, *kept_mode) != 0) return fail(errno);
    const int descriptor = file->fd;
    file->fd = -1;
    if (::close(descriptor) != 0) return fail(errno);
    if (::renameat(folder.fd, temporary.c_str(), folder.fd, name.c_str()) != 0) return fail(errno);

    // The rename is in place once the folder's entry is on disk; a failure here leaves the
    // new file visible, so it is not reported as a failed write.
    ::fsync(folder.fd);
    return {};
}

std::expected<bool, std::string> create_new_file(const std::filesystem::path& path, std::string_view bytes,
                                                 mode_t mode) {
    const auto owner = OwnerScope::take(folder_of(path));
    if (!owner) return std::unexpected(owner.error());
    const Descriptor folder = open_folder(folder_of(path));
    if (folder.fd < 0) return std::unexpected(error_text(errno));
    auto file = write_created(folder.fd, path.filename().string(), bytes, mode);
    if (!file) {
        if (file.error() == EEXIST) return false;
        return std::unexpected(error_text(file.error()));
    }
    ::fsync(folder.fd);
    return true;
}

std::expected<bool, std::string> move_beside(const std::filesystem::path& path, const std::string& new_name) {
    const auto owner = OwnerScope::take(folder_of(path));
    if (!owner) return std::unexpected(owner.error());
    const Descriptor folder = open_folder(folder_of(path));
    if (folder.fd < 0) return std::unexpected(error_text(errno));
    const std::string name = path.filename().string();
    if (::renameat2(folder.fd, name.c_str(), folder.fd, new_name.c_str(), RENAME_NOREPLACE) != 0) {
        if (errno == EEXIST) return false;
        if (errno != EINVAL) return std::unexpected(error_text(errno));
        // A file system without that rename: a second name, then the first one goes.
        if (::linkat(folder.fd, name.c_str(), folder.fd, new_name.c_str(), 0) != 0) {
            if (errno == EEXIST) return false;
            return std::unexpected(error_text(errno));
        }
        if (::unlinkat(folder.fd, name.c_str(), 0) != 0) {
            const int error = errno;
            ::unlinkat(folder.fd, new_name.c_str(), 0);
            return std::unexpected(error_text(error));
        }
    }
    ::fsync(folder.fd);
    return true;
}

bool remove_file(const std::filesystem::path& path) {
    const auto owner = OwnerScope::take(folder_of(path));
    return owner && ::unlink(path.c_str()) == 0;
}

}  // namespace glimra
