#pragma once
// The version a package's signature vouches for: the "version:X" field of its trusted
// comment, which only the key's owner can write. The manifest's own version field is not
// signed, so it alone never decides what gets installed.
#include <expected>
#include <string>
#include <string_view>

#include "shell/minisign_key.h"

namespace shell {

// The signed version, once the trusted comment's signature verifies against the key.
std::expected<std::string, std::string> signed_version(std::string_view signature_file, const MinisignPublicKey& key);

// Refuses a signature that names no version, names another than `offered_version`, or names
// one that is not newer than `running_version`.
std::expected<void, std::string> check_signed_version(std::string_view signature_file, std::string_view offered_version,
                                                      std::string_view running_version, const MinisignPublicKey& key);

}  // namespace shell
