#pragma once
// Whole-file reads and crash-safe whole-file writes.
#include <sys/types.h>

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace glimra {

// What a read found at a path: the bytes of the regular file there (through links), or
// none when there is none or something else is there (a folder, a FIFO, a socket, a
// device), or that it holds more than the reader's limit, which was not read past.
struct FileReadout {
    std::optional<std::string> bytes;
    bool too_large = false;
};

// The file at path, read no further than max_bytes. A file that is there but cannot be
// opened or read answers the platform's error text, so that a writer never replaces what
// it could not see. Opening never blocks.
std::expected<FileReadout, std::string> read_data_file(const std::filesystem::path& path, std::size_t max_bytes);

// As read_data_file, for readers: none also when the file cannot be read, or holds more
// than max_bytes (then no more than that is read).
std::optional<std::string> read_whole_file(const std::filesystem::path& path,
                                           std::size_t max_bytes = static_cast<std::size_t>(-1));

// What a replaced file's permissions become on Linux.
enum class ExistingMode {
    Kept,      // the file that was there keeps its mode; a new file gets mode (less the umask)
    Replaced,  // the file gets mode (less the umask), also when one was there
};

// Puts bytes at path so that a reader, or a crash at any moment, sees either the old
// file or the new one whole: a temporary file in the same folder is written, flushed to
// disk and renamed over path, and the rename is flushed after it. The file replaced keeps
// its owner and group where this process may give them. When path is a symbolic link, the
// file it leads to is replaced in that file's own folder and the link stays, unless that
// file (or, when it is not made yet, its folder) belongs to another user than the folder
// that holds path: then nothing is written. A file without any write permission, or one
// this process cannot read, is not replaced: the answer is the platform's "permission
// denied" text. The temporary file is made, renamed and, on failure, removed in the one
// folder opened for it, so none is left elsewhere when a folder on the way is swapped
// meanwhile; as root in another user's folder the whole save is made as that user
// (OwnerScope). On Windows the new file takes the folder's inherited access. Answers the
// platform's error text on failure.
std::expected<void, std::string> replace_file(const std::filesystem::path& path, std::string_view bytes,
                                              mode_t mode, ExistingMode existing = ExistingMode::Replaced);

// Creates the file at path with bytes, only when nothing is there yet (mode as for a new
// file of replace_file). False when something already is; the platform's error text when
// it cannot be written.
std::expected<bool, std::string> create_new_file(const std::filesystem::path& path, std::string_view bytes,
                                                 mode_t mode);

// Renames the entry at path (a link itself, not what it leads to) to new_name in the same
// folder, only when nothing has that name yet: false when something has. The platform's
// error text when it cannot.
std::expected<bool, std::string> move_beside(const std::filesystem::path& path, const std::string& new_name);

// Deletes the file at path (never a folder); false when it could not.
bool remove_file(const std::filesystem::path& path);

}  // namespace glimra
