#pragma once
// Where the instance lock and the signal socket live. Both sit directly in the user's
// runtime folder: the lock is the file "<identifier>-sim.lock" (held with flock, so the
// kernel drops it with its holder), the socket "<identifier>-sic-siw.sock".
#include <sys/types.h>

#include <expected>
#include <string>
#include <string_view>

namespace shell::single_instance_detail {

struct InstancePaths {
    std::string folder;
    std::string lock;
    std::string socket;
};

// Letters, digits, '.', '-' and '_', not starting with '.': the identifier names files.
std::expected<void, std::string> check_identifier(std::string_view identifier);

// $XDG_RUNTIME_DIR when it is absolute, a folder of this user closed to others, and short
// enough for the socket's address; otherwise "<fallback_root>/<identifier>-<uid>", created
// with mode 0700 when missing. An existing fallback folder must be a real folder owned by
// uid with mode 0700, else the guard cannot be trusted and this is an error.
std::expected<std::string, std::string> resolve_runtime_folder(const char* xdg_runtime_dir,
                                                               const std::string& fallback_root,
                                                               std::string_view identifier,
                                                               uid_t uid);

InstancePaths paths_in(const std::string& folder, std::string_view identifier);

// The paths for this process: its environment, "/tmp" as the fallback root, its effective uid.
std::expected<InstancePaths, std::string> instance_paths(std::string_view identifier);

}  // namespace shell::single_instance_detail
