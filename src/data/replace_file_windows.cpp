#include "data/replace_file.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <utility>

#include "wide_text.h"

namespace glimra {
namespace {

struct FileHandle {
    HANDLE handle = INVALID_HANDLE_VALUE;
    ~FileHandle() { close(); }
    bool open() const { return handle != INVALID_HANDLE_VALUE; }
    bool close() {
        if (!open()) return true;
        const bool closed = ::CloseHandle(handle) != 0;
        handle = INVALID_HANDLE_VALUE;
        return closed;
    }
};

std::string error_text(DWORD error) { return shell::windows::system_error_text(error); }

// ERROR_SUCCESS, or the error that stopped the write.
DWORD write_all(HANDLE file, std::string_view bytes) {
    while (!bytes.empty()) {
        const auto chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
        DWORD written = 0;
        if (!::WriteFile(file, bytes.data(), chunk, &written, nullptr)) return ::GetLastError();
        bytes.remove_prefix(written);
    }
    return ERROR_SUCCESS;
}

// Unique among the processes alive at once: this process's id and a count of its own. A
// leftover of an earlier process with the same id is stepped over by the caller.
std::wstring temporary_name(const std::filesystem::path& path) {
    static std::atomic<std::uint32_t> count{0};
    const std::uint64_t unique = (static_cast<std::uint64_t>(::GetCurrentProcessId()) << 32) | count++;
    wchar_t suffix[17];
    for (int i = 0; i < 16; ++i) suffix[i] = L"0123456789abcdef"[(unique >> (4 * (15 - i))) & 0xF];
    suffix[16] = L'\0';
    return L"." + path.filename().wstring() + L"." + suffix + L".tmp";
}

struct Readout {
    std::optional<std::string> bytes;  // none: no file on disk is there
    bool too_large = false;            // it holds more than the limit, which was not read past
};

// The bytes of the disk file at path, or the error that kept them from being read.
std::expected<Readout, DWORD> read_disk_file(const std::filesystem::path& path, std::size_t max_bytes) {
    // Shared for deleting too, so that a writer can replace the file while it is read.
    FileHandle file{::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)};
    if (!file.open()) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return Readout{};
        return std::unexpected(error);
    }
    if (::GetFileType(file.handle) != FILE_TYPE_DISK) return Readout{};
    LARGE_INTEGER size{};
    if (::GetFileSizeEx(file.handle, &size) && static_cast<std::uint64_t>(size.QuadPart) > max_bytes) {
        return Readout{std::nullopt, true};
    }
    std::string bytes;
    char buffer[65536];
    for (;;) {
        DWORD got = 0;
        if (!::ReadFile(file.handle, buffer, sizeof buffer, &got, nullptr)) return std::unexpected(::GetLastError());
        if (got == 0) break;
        if (got > max_bytes - bytes.size()) return Readout{std::nullopt, true};
        bytes.append(buffer, got);
    }
    return Readout{std::move(bytes)};
}

// Another program (a reader, an indexer, a virus scanner) may hold the old file open for a
// moment, which makes the replace fail until it lets go.
bool may_pass(DWORD error) { return error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED; }

// Tries again after 10, 20, 40 and 80 ms.
DWORD move_over(const std::filesystem::path& from, const std::filesystem::path& to) {
    constexpr int kTries = 5;
    DWORD error = ERROR_SUCCESS;
    for (int attempt = 0; attempt < kTries; ++attempt) {
        if (attempt > 0) ::Sleep(10u << (attempt - 1));
        if (::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            return ERROR_SUCCESS;
        }
        error = ::GetLastError();
        if (!may_pass(error)) break;
    }
    return error;
}

// Writes bytes to a file it creates (never one that is there) and flushes them to disk:
// ERROR_SUCCESS, ERROR_FILE_EXISTS, or the error that stopped it (nothing is left then).
DWORD write_created(const std::filesystem::path& path, std::string_view bytes) {
    FileHandle file{::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr)};
    if (!file.open()) {
        const DWORD error = ::GetLastError();
        return error == ERROR_ALREADY_EXISTS ? ERROR_FILE_EXISTS : error;
    }
    DWORD error = write_all(file.handle, bytes);
    if (error == ERROR_SUCCESS && !::FlushFileBuffers(file.handle)) error = ::GetLastError();
    if (!file.close() && error == ERROR_SUCCESS) error = ::GetLastError();
    if (error != ERROR_SUCCESS) ::DeleteFileW(path.c_str());
    return error;
}

}  // namespace

std::expected<FileReadout, std::string> read_data_file(const std::filesystem::path& path, std::size_t max_bytes) {
    auto readout = read_disk_file(path, max_bytes);
    if (!readout) return std::unexpected(error_text(readout.error()));
    return FileReadout{std::move(readout->bytes), readout->too_large};
}

std::optional<std::string> read_whole_file(const std::filesystem::path& path, std::size_t max_bytes) {
    auto readout = read_disk_file(path, max_bytes);
    if (!readout || readout->too_large) return std::nullopt;
    return std::move(readout->bytes);
}

std::expected<void, std::string> replace_file(const std::filesystem::path& path, std::string_view bytes,
                                              mode_t /*mode*/, ExistingMode /*existing*/) {
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");

    std::filesystem::path temporary;
    DWORD error = ERROR_FILE_EXISTS;
    for (int attempt = 0; attempt < 8 && error == ERROR_FILE_EXISTS; ++attempt) {
        temporary = folder / temporary_name(path);
        error = write_created(temporary, bytes);
    }
    if (error != ERROR_SUCCESS) return std::unexpected(error_text(error));
    // Write-through: the call returns once the new entry is on disk.
    if (error = move_over(temporary, path); error != ERROR_SUCCESS) {
        ::DeleteFileW(temporary.c_str());
        return std::unexpected(error_text(error));
    }
    return {};
}

std::expected<bool, std::string> create_new_file(const std::filesystem::path& path, std::string_view bytes,
                                                 mode_t /*mode*/) {
    const DWORD error = write_created(path, bytes);
    if (error == ERROR_FILE_EXISTS) return false;
    if (error != ERROR_SUCCESS) return std::unexpected(error_text(error));
    return true;
}

std::expected<bool, std::string> move_beside(const std::filesystem::path& path, const std::string& new_name) {
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    // Without MOVEFILE_REPLACE_EXISTING the move fails when the new name is taken.
    if (::MoveFileExW(path.c_str(), (folder / std::filesystem::u8path(new_name)).c_str(), MOVEFILE_WRITE_THROUGH)) {
        return true;
    }
    const DWORD error = ::GetLastError();
    if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) return false;
    return std::unexpected(error_text(error));
}

bool remove_file(const std::filesystem::path& path) { return ::DeleteFileW(path.c_str()) != 0; }

}  // namespace glimra
