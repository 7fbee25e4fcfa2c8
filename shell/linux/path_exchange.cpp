#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "shell/platform/tree_install.h"

#ifndef RENAME_EXCHANGE
#define RENAME_EXCHANGE (1 << 1)
#endif

namespace shell {

std::expected<void, ExchangeRefusal> exchange_paths(const std::filesystem::path& one,
                                                    const std::filesystem::path& other) {
    // The system call itself, so that no C library wrapper is needed.
    if (::syscall(SYS_renameat2, AT_FDCWD, one.c_str(), AT_FDCWD, other.c_str(), RENAME_EXCHANGE) == 0) return {};
    const int error = errno;
    // Refusals of the flag by the kernel or the file system (NFS, FAT and others), and of the
    // move itself by an overlay whose lower layer holds a folder.
    const bool unsupported = error == EINVAL || error == ENOSYS || error == EOPNOTSUPP || error == ENOTSUP || error == EXDEV;
    return std::unexpected(ExchangeRefusal{unsupported, "cannot exchange " + one.string() + " and " + other.string() +
                                                            ": " + std::strerror(error)});
}

}  // namespace shell
