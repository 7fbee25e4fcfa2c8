#pragma once
// Reading a file that a user or a crash may have left in place of one the program wrote: only
// a regular file is read, opening never blocks (a FIFO in its place cannot hold the reader up),
// and no more than a bound is read.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace shell {

// Whether a link at the path's last part is followed to its file or counts as no file.
enum class FinalLink { Follow, Refuse };

// What was found at a path, opened for reading when it is a regular file.
class OpenedFile {
public:
    enum class Kind {
        Nothing,  // no entry
        Other,    // a folder, FIFO, socket or device, or a link where links are refused
        Regular,
    };
    OpenedFile(Kind kind, int fd, std::uintmax_t size);
    OpenedFile(OpenedFile&& other) noexcept;
    OpenedFile& operator=(OpenedFile&& other) noexcept;
    OpenedFile(const OpenedFile&) = delete;
    OpenedFile& operator=(const OpenedFile&) = delete;
    ~OpenedFile();

    Kind kind() const { return kind_; }
    int fd() const { return fd_; }                 // -1 unless Regular
    std::uintmax_t size() const { return size_; }  // when opened

private:
    Kind kind_;
    int fd_;
    std::uintmax_t size_;
};

// Opens what is at path without blocking; the error number when something there cannot be
// opened or looked at.
std::expected<OpenedFile, int> open_regular_file(const std::filesystem::path& path, FinalLink link);

// The bytes of an opened regular file from its start, none when it holds more than max_bytes
// (then no more than that is read, also when it grew since it was opened); the error number
// when a read fails.
std::expected<std::optional<std::string>, int> read_opened_file(const OpenedFile& file, std::size_t max_bytes);

}  // namespace shell
