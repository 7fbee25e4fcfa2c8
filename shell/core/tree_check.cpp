/*
 * True only when the tree-check environment variable is exactly "1".
 */
#include "shell/platform/tree_check.h"

#include <cstdlib>
#include <cstring>

namespace shell {

bool tree_check_requested() {
    const char* value = std::getenv(kTreeCheckVariable);
    return value != nullptr && std::strcmp(value, "1") == 0;
}

}  // namespace shell
