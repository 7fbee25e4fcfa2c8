#pragma once
// Keeps the read-change-write of a data file apart from the same in another process: two
// launchers may run at once where the single-instance guard had no place to live.
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

namespace glimra {

// An advisory lock on "<name>.lock" beside a data file, held while it lives.
class FileLock {
public:
    FileLock(FileLock&& other) noexcept;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    FileLock& operator=(FileLock&&) = delete;
    ~FileLock();

    // Waits at most wait for the lock on path's lock file, which it makes (readable by its
    // owner only) when it is missing. A lock file that cannot be used (a link, a folder, a
    // FIFO, another user's file, a folder it cannot be made in) is passed over with one
    // line on standard error: the answer is then a lock that holds nothing, and the save
    // goes on as a single process's would. A lock another process keeps past the wait
    // answers an error text.
    static std::expected<FileLock, std::string> take(const std::filesystem::path& path,
                                                     std::chrono::milliseconds wait = std::chrono::seconds(5));

private:
    explicit FileLock(std::intptr_t handle) : handle_(handle) {}
    std::intptr_t handle_;  // the open lock file; -1: none
};

}  // namespace glimra
