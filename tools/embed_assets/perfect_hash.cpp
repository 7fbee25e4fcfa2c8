/*
 * Builds the hash-and-displace index over the asset paths at build time. build_perfect_hash hashes
 * every path with shell::asset_path_hash and rejects equal hashes. It then asks try_layout for a
 * layout with a fixed bucket count and slot counts growing from the minimum. try_layout groups the
 * keys by hash modulo bucket count and, for each bucket in turn, searches for a displacement under
 * which shell::asset_slot sends all of that bucket's keys to distinct free slots.
 */
#include "perfect_hash.h"

#include <algorithm>
#include <numeric>
#include <optional>
#include <set>

#include "shell/assets.h"

namespace glimra::tools {
namespace {

// Upper bound on the displacements tried for one bucket, 1,048,576; a bucket that finds none fails
// the whole layout for this slot count.
constexpr std::uint32_t kDisplacementTries = 1u << 20;

std::optional<PerfectHash> try_layout(const std::vector<std::uint64_t>& hashes, std::size_t bucket_count,
                                      std::size_t slot_count) {
    std::vector<std::vector<std::size_t>> buckets(bucket_count);
    // Buckets hold indexes into hashes, which are what the finished slots store.
    for (std::size_t key = 0; key < hashes.size(); ++key) buckets[hashes[key] % bucket_count].push_back(key);
    std::vector<std::size_t> order(bucket_count);
    // Equal-sized buckets keep their index order under stable_sort, so the same keys always give
    // the same layout.
    std::iota(order.begin(), order.end(), 0);
    // The fullest buckets go first, while most slots are still free.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return buckets[a].size() > buckets[b].size(); });

    // Buckets that stay empty keep displacement 0; a slot of -1 is empty.
    PerfectHash layout{std::vector<std::uint32_t>(bucket_count, 0), std::vector<std::int32_t>(slot_count, -1)};
    std::vector<std::size_t> taken;
    for (std::size_t bucket : order) {
        const auto& keys = buckets[bucket];
        if (keys.empty()) continue;
        bool placed = false;
        for (std::uint32_t d = 0; d < kDisplacementTries && !placed; ++d) {
            taken.clear();
            bool fits = true;
            for (std::size_t key : keys) {
                const std::size_t slot = shell::asset_slot(hashes[key], d, slot_count);
                // A slot is refused if an earlier bucket owns it or another key of this bucket
                // already chose it under the same d.
                if (layout.slots[slot] != -1 || std::find(taken.begin(), taken.end(), slot) != taken.end()) {
                    fits = false;
                    break;
                }
                taken.push_back(slot);
            }
            if (!fits) continue;
            // taken[k] is the slot of keys[k] because slots were pushed in key order; nothing is
            // committed until every key fits, so a failed d leaves no trace.
            for (std::size_t k = 0; k < keys.size(); ++k) layout.slots[taken[k]] = static_cast<std::int32_t>(keys[k]);
            layout.displacements[bucket] = d;
            placed = true;
        }
        if (!placed) return std::nullopt;
    }
    return layout;
}

}  // namespace

std::expected<PerfectHash, std::string> build_perfect_hash(const std::vector<std::string>& keys) {
    // No keys still gives one bucket and one empty slot, so neither table has zero length.
    if (keys.empty()) return PerfectHash{{0}, {-1}};
    std::vector<std::uint64_t> hashes;
    std::set<std::uint64_t> distinct;
    for (const auto& key : keys) {
        hashes.push_back(shell::asset_path_hash(key));
        // Equal hashes can never be parted by any displacement; the same path given twice also
        // stops here.
        if (!distinct.insert(hashes.back()).second)
            return std::unexpected("two asset paths share a 64-bit hash (one is " + key + "); rename one");
    }
    // About four keys per bucket: 9 keys give (9 + 3) / 4 = 3 buckets.
    const std::size_t bucket_count = std::max<std::size_t>(1, (keys.size() + 3) / 4);
    // A minimal table first; a little room makes a layout certain if that ever fails.
    for (std::size_t slot_count = keys.size(); slot_count <= keys.size() * 2 + 1; ++slot_count)
        if (auto layout = try_layout(hashes, bucket_count, slot_count)) return *layout;
    // Reached only after every slot count from keys.size() to 2 * keys.size() + 1 has failed, for
    // example 9 through 19 for 9 keys.
    return std::unexpected(std::string("no perfect-hash layout found for the asset paths"));
}

}  // namespace glimra::tools
