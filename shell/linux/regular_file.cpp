/*
 * Opens a path read-only and sorts it into a regular file, nothing there, or something else; the
 * resulting OpenedFile owns a descriptor only in the regular case. read_opened_file then reads
 * such a file whole under a byte limit. Moving an OpenedFile hands its descriptor over and leaves
 * -1 behind, so the moved-from object closes nothing.
 */
#include "shell/platform/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace shell {

OpenedFile::OpenedFile(Kind kind, int fd, std::uintmax_t size) : kind_(kind), fd_(fd), size_(size) {}

OpenedFile::OpenedFile(OpenedFile&& other) noexcept
    : kind_(other.kind_), fd_(std::exchange(other.fd_, -1)), size_(other.size_) {}

OpenedFile& OpenedFile::operator=(OpenedFile&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        kind_ = other.kind_;
        fd_ = std::exchange(other.fd_, -1);
        size_ = other.size_;
    }
    return *this;
}

OpenedFile::~OpenedFile() {
    if (fd_ >= 0) ::close(fd_);
}

std::expected<OpenedFile, int> open_regular_file(const std::filesystem::path& path, FinalLink link) {
    // O_NONBLOCK keeps open from waiting on a FIFO that has no writer. Such an entry is rejected
    // by the S_ISREG check below anyway.
    int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
    if (link == FinalLink::Refuse) flags |= O_NOFOLLOW;
    const int fd = ::open(path.c_str(), flags);
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR) return OpenedFile(OpenedFile::Kind::Nothing, -1, 0);
        // A socket cannot be opened; a refused link answers ELOOP.
        if (errno == ENXIO || (errno == ELOOP && link == FinalLink::Refuse))
            return OpenedFile(OpenedFile::Kind::Other, -1, 0);
        return std::unexpected(errno);
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        const int error = errno;
        ::close(fd);
        return std::unexpected(error);
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        return OpenedFile(OpenedFile::Kind::Other, -1, 0);
    }
    return OpenedFile(OpenedFile::Kind::Regular, fd, static_cast<std::uintmax_t>(info.st_size));
}

std::expected<std::optional<std::string>, int> read_opened_file(const OpenedFile& file, std::size_t max_bytes) {
    // A size recorded above the limit gives an empty optional, not an error.
    if (file.size() > max_bytes) return std::optional<std::string>();
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(file.size()));
    char buffer[65536];
    for (;;) {
        // Each read starts at the count of bytes kept so far, so the descriptor's own position is
        // never used. Reading goes on to end of file rather than stopping at the recorded size, so
        // a file that has grown is still held to the limit.
        const ssize_t got = ::pread(file.fd(), buffer, sizeof buffer, static_cast<off_t>(bytes.size()));
        if (got < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(errno);
        }
        if (got == 0) break;
        // bytes.size() never exceeds max_bytes here, so the subtraction cannot wrap. For example,
        // with a limit of 100 and 90 bytes kept, a read of 20 gives an empty optional.
        if (static_cast<std::size_t>(got) > max_bytes - bytes.size()) return std::optional<std::string>();
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    return std::optional<std::string>(std::move(bytes));
}

}  // namespace shell
