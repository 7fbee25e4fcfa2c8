#pragma once
// Points the page's outside addresses at the selected settings file's values.
#include <expected>
#include <string>
#include <utility>
#include <vector>

#include "settings_file.h"

namespace glimra::tools {

class AddressSubstitution {
public:
    // Every http(s) address of the default file, and its origin, mapped to the selected file's;
    // contract addresses ("0x" and 40 hexadecimal digits) too.
    static std::expected<AddressSubstitution, std::string> between(const SettingsFile& defaults,
                                                                   const SettingsFile& selected);

    // One pass, longest address first; a replaced text is never scanned again. An address
    // counts only where it ends (the next character cannot continue a host or a port).
    std::string apply(std::string_view text) const;

    bool empty() const { return pairs_.empty(); }

private:
    std::vector<std::pair<std::string, std::string>> pairs_;  // longest first
};

}  // namespace glimra::tools
