#include "shell/platform/home_owner.h"

namespace shell {

// A Windows profile belongs to the user who runs the program: nobody to become.
std::expected<void, std::string> become_owner_of_written_folders(std::string_view) { return {}; }

}  // namespace shell
