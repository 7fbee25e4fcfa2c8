/*
 * Implements FileLock on Windows. It opens or creates "<path>.lock", refuses anything that is not
 * a plain disk file, and then tries an exclusive lock every millisecond until the wait runs out. A
 * failure other than contention is written once to standard error and answered with a FileLock
 * holding -1, which the destructor leaves alone, so the save goes on unlocked. Only a lock still
 * held at the deadline answers an error.
 */
#include "data/file_lock.h"

#include <windows.h>

#include <cstdio>
#include <thread>
#include <utility>

#include "wide_text.h"

namespace glimra {
namespace {

void pass_over(const std::filesystem::path& lock, const std::string& why) {
    std::fprintf(stderr, "glimra: %s is no usable lock file (%s); saving without it\n",
                 lock.filename().string().c_str(), why.c_str());
}

HANDLE handle_of(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

}  // namespace

FileLock::FileLock(FileLock&& other) noexcept : handle_(std::exchange(other.handle_, -1)) {}

FileLock::~FileLock() {
    // Closing the file lets go of the lock.
    if (handle_ != -1) ::CloseHandle(handle_of(handle_));
}

std::expected<FileLock, std::string> FileLock::take(const std::filesystem::path& path,
                                                    std::chrono::milliseconds wait) {
    std::filesystem::path lock = path;
    lock += ".lock";
    // The link itself, not what it leads to: it is then no file on disk and passed over.
    const HANDLE file = ::CreateFileW(lock.c_str(), GENERIC_READ | GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        pass_over(lock, shell::windows::system_error_text(::GetLastError()));
        return FileLock(-1);
    }
    // Wrapped at once so that every early return below closes the handle.
    FileLock held(reinterpret_cast<std::intptr_t>(file));
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (::GetFileType(file) != FILE_TYPE_DISK ||
        !::GetFileInformationByHandleEx(file, FileAttributeTagInfo, &tag, sizeof tag) ||
        (tag.FileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0) {
        pass_over(lock, "not a regular file");
        return FileLock(-1);
    }
    // Tried often: a process saving again and again lets go only for moments.
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        OVERLAPPED whole{};
        // Offset 0 and a length of MAXDWORD:MAXDWORD cover every byte a file could have, so any
        // other taker of this file is shut out whatever its size.
        if (::LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &whole)) {
            return held;
        }
        // ERROR_LOCK_VIOLATION and ERROR_IO_PENDING both mean another holder, so the loop waits
        // and tries again; any other error means the file cannot be locked at all.
        if (const DWORD error = ::GetLastError(); error != ERROR_LOCK_VIOLATION && error != ERROR_IO_PENDING) {
            pass_over(lock, shell::windows::system_error_text(error));
            return FileLock(-1);
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return std::unexpected(path.filename().string() + " is held by another process");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

}  // namespace glimra
