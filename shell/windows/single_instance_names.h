#pragma once
// The three names the guard shares with every other start of the program, of any version.
#include <string>

#include "wide_text.h"

namespace shell::windows {

struct InstanceNames {
    std::wstring mutex;         // the instance mutex
    std::wstring window_class;  // the signal window's class
    std::wstring window_title;  // and its title
};

inline InstanceNames instance_names(const std::string& identifier) {
    const std::wstring base = to_wide(identifier);
    return {base + L"-sim", base + L"-sic", base + L"-siw"};
}

}  // namespace shell::windows
