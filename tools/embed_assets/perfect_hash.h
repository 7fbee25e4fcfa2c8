#pragma once
// Hash-and-displace index over the asset paths, computed once at build time.
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

namespace glimra::tools {

struct PerfectHash {
    std::vector<std::uint32_t> displacements;  // one per bucket
    std::vector<std::int32_t> slots;           // slot -> key index, -1 when empty
};

// Every key lands in its own slot: slot = asset_slot(h, displacements[h % buckets], slots).
std::expected<PerfectHash, std::string> build_perfect_hash(const std::vector<std::string>& keys);

}  // namespace glimra::tools
