#include "data/replace_file.h"

#include <fcntl.h>
#include <sodium.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>

namespace glimra {
namespace {

std::string error_text(int error) { return std::system_category().message(error); }

struct Descriptor {
    int fd = -1;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

std::expected<void, std::string> write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(error_text(errno));
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

std::string temporary_name(const std::filesystem::path& path) {
    char suffix[17];
    const std::uint64_t random = (static_cast<std::uint64_t>(randombytes_random()) << 32) |
                                 randombytes_random();
    for (int i = 0; i < 16; ++i) suffix[i] = "0123456789abcdef"[(random >> (4 * i)) & 0xF];
    suffix[16] = '\0';
    return "." + path.filename().string() + "." + suffix + ".tmp";
}

}  // namespace

std::optional<std::string> read_whole_file(const std::filesystem::path& path) {
    Descriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    if (file.fd < 0) return std::nullopt;
    std::string bytes;
    char buffer[16384];
    for (;;) {
        const ssize_t got = ::read(file.fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        if (got == 0) break;
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    return bytes;
}

std::expected<void, std::string> replace_file(const std::filesystem::path& path,
                                              std::string_view bytes, mode_t mode) {
    if (sodium_init() < 0) return std::unexpected(std::string("No random source"));
    const std::filesystem::path folder =
        path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");

    std::filesystem::path temporary;
    Descriptor file;
    for (int attempt = 0; attempt < 8 && file.fd < 0; ++attempt) {
        temporary = folder / temporary_name(path);
        file.fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (file.fd < 0 && errno != EEXIST) return std::unexpected(error_text(errno));
    }
    if (file.fd < 0) return std::unexpected(error_text(EEXIST));

    auto fail = [&](int error) -> std::expected<void, std::string> {
        ::unlink(temporary.c_str());
        return std::unexpected(error_text(error));
    };
    if (auto written = write_all(file.fd, bytes); !written) {
        ::unlink(temporary.c_str());
        return written;
    }
    if (::fsync(file.fd) != 0) return fail(errno);
    const int descriptor = file.fd;
    file.fd = -1;
    if (::close(descriptor) != 0) return fail(errno);
    if (::rename(temporary.c_str(), path.c_str()) != 0) return fail(errno);

    // The rename is in place once the folder's entry is on disk; a failure here leaves the
    // new file visible, so it is not reported as a failed write.
    Descriptor directory{::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (directory.fd >= 0) ::fsync(directory.fd);
    return {};
}

bool remove_file(const std::filesystem::path& path) { return ::unlink(path.c_str()) == 0; }

}  // namespace glimra
