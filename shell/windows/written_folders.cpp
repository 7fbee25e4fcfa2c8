/*
 * Reports no written folders on this platform, whatever the argument.
 */
#include "shell/platform/written_folders.h"

namespace shell {

std::vector<WrittenFolder> written_folders(std::string_view) { return {}; }

}  // namespace shell
