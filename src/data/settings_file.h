#pragma once
// settings.json: the user's choices, one JSON object. A save writes every member it does
// not change back as the file had it, also values no JSON value in memory holds exactly.
#include <chrono>
#include <expected>
#include <mutex>
#include <string>
#include <string_view>

#include "shell/json.h"

namespace glimra {

// The object in settings.json; an empty object when there is no data folder or the file
// is missing, unreadable, larger than kMaxDataFileBytes, not UTF-8, not JSON, or JSON of
// another kind. Never fails.
shell::Json load_settings(std::string_view identifier);

// The two choices the host reads, each the stored bool, else false; the file is read once
// and only these two members become values.
struct SavedChoices {
    bool fullscreen = false;
    bool remix = false;
};
SavedChoices saved_choices(std::string_view identifier);

// `fullscreen` of saved_choices.
bool saved_fullscreen(std::string_view identifier);

// Sets key to value in settings.json and keeps every other key. The read, change and
// write run under settings_file_lock() and an advisory lock on "settings.json.lock" beside
// it (FileLock), so saves from several threads or processes never lose a key; as root in
// another user's folder the whole save is made as that user (OwnerScope). A file whose
// content gives no object is first kept as "settings.json.unreadable" beside it (see
// keep_unreadable_copy), one larger than kMaxDataFileBytes is moved there unread, and a
// file that is there but cannot be read is not replaced. Where the result would pass
// kMaxDataFileBytes, the old file is kept beside and only the launcher's own choices are
// written. A save that waits longer than wait for either lock answers that settings.json is
// held, and changes nothing. Answers "No data folder" or the platform's file-system error
// text.
std::expected<void, std::string> save_setting(std::string_view identifier, const std::string& key,
                                              const shell::Json& value,
                                              std::chrono::milliseconds wait = std::chrono::seconds(5));

// What a save on the UI thread waits at most for another save: a frame or two, so that
// another process holding the lock never freezes a window.
inline constexpr std::chrono::milliseconds kUiThreadSaveWait{30};

// Held by every read-change-write of settings.json in this process.
std::timed_mutex& settings_file_lock();

}  // namespace glimra
