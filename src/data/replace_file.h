#pragma once
// Whole-file reads and crash-safe whole-file writes.
#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace glimra {

// The file's bytes; none when it cannot be opened or read.
std::optional<std::string> read_whole_file(const std::filesystem::path& path);

// Puts bytes at path so that a reader, or a crash at any moment, sees either the old
// file or the new one whole: a temporary file in the same folder is written, flushed to
// disk and renamed over path, and the rename is flushed after it. On Linux a new file is
// created with mode (before the umask); on Windows it takes the folder's inherited access.
// Answers the platform's error text on failure.
std::expected<void, std::string> replace_file(const std::filesystem::path& path,
                                              std::string_view bytes, mode_t mode);

// Deletes the file at path (never a folder); false when it could not.
bool remove_file(const std::filesystem::path& path);

}  // namespace glimra
