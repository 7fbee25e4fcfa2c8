#pragma once
// Where the instance lock and the signal socket live. Both sit directly in the user's
// runtime folder: the lock is the file "<identifier>-sim.lock" (held with flock, so the
// kernel drops it with its holder), the socket "<identifier>-sic-siw.sock".
#include <sys/types.h>

#include <expected>
#include <optional>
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
// folder owned by uid with mode 0700.
class RuntimeFolderOrder {
public:
    RuntimeFolderOrder(RuntimeFolderPlaces places, std::string_view identifier, uid_t uid);

    // The next usable folder of the order, or none when every place has been tried.
    std::optional<std::string> next();
    // Why the folder that next() gave last cannot serve after all (an odd entry where the
    // lock or the socket goes); the next call goes on with the place after it.
    void pass_over(const std::string& reason);
    // Why each place was passed over, in order, joined by "; ".
    const std::string& reasons() const { return reasons_; }

private:
    enum class Place { RuntimeDir, Shared, Home, None };

    RuntimeFolderPlaces places_;
    std::string identifier_;
    uid_t uid_;
    Place next_ = Place::RuntimeDir;
    std::string reasons_;
};

// The first usable folder of the order; the error, when no place is usable, gives the
// reason of each.
std::expected<std::string, std::string> resolve_runtime_folder(const RuntimeFolderPlaces& places,
                                                               std::string_view identifier, uid_t uid);

InstancePaths paths_in(const std::string& folder, std::string_view identifier);

// This process's places: its environment, "/tmp", its home ($HOME when absolute, else the
// user database's), its effective uid.
RuntimeFolderPlaces runtime_folder_places();

}  // namespace shell::single_instance_detail
