#pragma once
// An asset table built at run time from files, in the same form the build compiles in:
// brotli-compressed records behind the shared perfect hash.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "shell/assets.h"

namespace e2e {

class FixtureAssets {
public:
    // path ("/index.html") -> file bytes
    explicit FixtureAssets(const std::map<std::string, std::string>& files);
    const shell::AssetTable& table() const { return table_; }

private:
    std::vector<std::string> paths_;
    std::vector<std::vector<std::uint8_t>> compressed_;
    std::vector<shell::AssetRecord> records_;
    std::vector<std::uint32_t> displacements_;
    std::vector<std::int32_t> slots_;
    shell::AssetTable table_{};
};

// Reads every file below directory into a map keyed by "/relative/path".
std::map<std::string, std::string> read_tree(const std::string& directory);

}  // namespace e2e
