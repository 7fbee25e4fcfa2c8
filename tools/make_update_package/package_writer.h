#pragma once
// The update package: a gzip-compressed tar of an installed tree, and its signature.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "secret_key.h"

namespace glimra::tools {

// Every file, folder and link below `tree`, with names relative to it, in name order.
std::expected<std::vector<std::uint8_t>, std::string> pack_tree(const std::filesystem::path& tree);

// A minisign signature file (prehashed) with the given trusted comment.
std::string sign_package(const std::vector<std::uint8_t>& package, const SecretKey& key,
                         const std::string& trusted_comment);

}  // namespace glimra::tools
