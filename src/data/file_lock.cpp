#include "data/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>
#include <thread>
#include <utility>

#include "data/owner_scope.h"

namespace glimra {
namespace {

void pass_over(const std::filesystem::path& lock, const std::string& why) {
    std::fprintf(stderr, "glimra: %s is no usable lock file (%s); saving without it\n", lock.filename().c_str(),
                 why.c_str());
}

}  // namespace

FileLock::FileLock(FileLock&& other) noexcept : handle_(std::exchange(other.handle_, -1)) {}

FileLock::~FileLock() {
    // Closing the file lets go of the lock.
    if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

std::expected<FileLock, std::string> FileLock::take(const std::filesystem::path& path,
                                                    std::chrono::milliseconds wait) {
    std::filesystem::path lock = path;
    lock += ".lock";
    const auto owner = OwnerScope::take(lock.parent_path());
    if (!owner) return std::unexpected(owner.error());
    // Never through a link, never blocking on a FIFO; a lock needs no write access.
    const int fd = ::open(lock.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
    if (fd < 0) {
        pass_over(lock, std::system_category().message(errno));
        return FileLock(-1);
    }
    FileLock held(fd);
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        pass_over(lock, "not a regular file");
        return FileLock(-1);
    }
    // As whom this thread makes files: the folder's owner while an OwnerScope lives.
    if (info.st_uid != static_cast<uid_t>(::syscall(SYS_setfsuid, -1))) {
        pass_over(lock, "a file of another user");
        return FileLock(-1);
    }
    // Tried often: a process saving again and again lets go only for moments.
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return held;
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) {
            pass_over(lock, std::system_category().message(errno));
            return FileLock(-1);
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return std::unexpected(path.filename().string() + " is held by another process");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

}  // namespace glimra
