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

// Where the runtime folder may be, in the order they are tried.
struct RuntimeFolderPlaces {
    const char* xdg_runtime_dir;  // $XDG_RUNTIME_DIR, or null
    std::string shared_root;      // "/tmp": holds "<identifier>-<uid>"
    std::string home;             // the user's home, or empty: holds ".cache/<identifier>-runtime"
};

// $XDG_RUNTIME_DIR when it is absolute, a folder of this user closed to others, and short
// enough for the socket's address. Otherwise "<shared_root>/<identifier>-<uid>", and when
// that one is taken (another user made it first, or a link, a file or an open folder is
// in its place) "<home>/.cache/<identifier>-runtime", where no other user can make
// anything. Each is created with mode 0700 when missing and used only when it is a real
// folder owned by uid with mode 0700. The error, when no place is usable, gives the reason
// of each.
std::expected<std::string, std::string> resolve_runtime_folder(const RuntimeFolderPlaces& places,
                                                               std::string_view identifier, uid_t uid);

InstancePaths paths_in(const std::string& folder, std::string_view identifier);

// This process's places: its environment, "/tmp", its home ($HOME when absolute, else the
// user database's), its effective uid.
RuntimeFolderPlaces runtime_folder_places();

// The paths for this process; an error when the identifier names no file or no runtime
// folder is usable.
std::expected<InstancePaths, std::string> instance_paths(std::string_view identifier);

}  // namespace shell::single_instance_detail
