/*
 * Turns a map of path to bytes into an asset table in the shell's layout. Each file is
 * brotli-compressed into a record, and a displacement perfect hash over the paths leads a path to
 * its record. The hash has one bucket per path and twice as many slots. The table's pointers lead
 * into the object's own vectors, so it stays valid as long as the FixtureAssets does. read_tree
 * supplies the map from a directory.
 */
#include "fixture_assets.h"

#include <brotli/encode.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace e2e {

namespace {
std::vector<std::uint8_t> compress(const std::string& bytes) {
    // The buffer takes the encoder's worst case plus slack. size goes in as the capacity and comes
    // back as the number of bytes written.
    std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(bytes.size()) + 64);
    std::size_t size = out.size();
    if (!BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(),
                               reinterpret_cast<const std::uint8_t*>(bytes.data()), &size, out.data())) {
        std::fputs("fixture: brotli failed\n", stderr);
        // A fixture that cannot be compressed ends the run at once.
        std::abort();
    }
    out.resize(size);
    return out;
}
}  // namespace

FixtureAssets::FixtureAssets(const std::map<std::string, std::string>& files) {
    for (const auto& [path, bytes] : files) {
        paths_.push_back(path);
        compressed_.push_back(compress(bytes));
    }
    // Records are made only after every path and buffer is in place. Each record keeps the
    // uncompressed size beside the compressed bytes.
    for (std::size_t i = 0; i < paths_.size(); ++i)
        records_.push_back({paths_[i], compressed_[i].data(), compressed_[i].size(), files.at(paths_[i]).size()});

    // There is at least one bucket and one slot, so the modulo and the slot search still work on
    // an empty map. For example, 3 files give 3 buckets and 6 slots.
    const std::size_t buckets = std::max<std::size_t>(1, paths_.size());
    const std::size_t slot_count = std::max<std::size_t>(1, paths_.size() * 2);
    std::vector<std::vector<std::size_t>> members(buckets);
    for (std::size_t i = 0; i < paths_.size(); ++i)
        members[shell::asset_path_hash(paths_[i]) % buckets].push_back(i);
    std::vector<std::size_t> order(buckets);
    for (std::size_t b = 0; b < buckets; ++b) order[b] = b;
    // The fullest buckets are placed first, while most slots are still free.
    std::sort(order.begin(), order.end(), [&](auto a, auto b) { return members[a].size() > members[b].size(); });

    displacements_.assign(buckets, 0);
    slots_.assign(slot_count, -1);
    for (std::size_t bucket : order) {
        if (members[bucket].empty()) continue;
        // Tries displacements 0, 1, 2 and so on until each member of the bucket lands on a free
        // slot (-1) that no bucket mate has taken. The bucket keeps the first d that fits.
        for (std::uint32_t d = 0;; ++d) {
            std::vector<std::size_t> taken;
            bool fits = true;
            for (std::size_t i : members[bucket]) {
                std::size_t slot = shell::asset_slot(shell::asset_path_hash(paths_[i]), d, slot_count);
                if (slots_[slot] != -1 || std::find(taken.begin(), taken.end(), slot) != taken.end()) {
                    fits = false;
                    break;
                }
                taken.push_back(slot);
            }
            if (!fits) continue;
            for (std::size_t k = 0; k < taken.size(); ++k)
                slots_[taken[k]] = static_cast<std::int32_t>(members[bucket][k]);
            displacements_[bucket] = d;
            break;
        }
    }
    table_.records = records_.data();
    table_.record_count = records_.size();
    table_.displacements = displacements_.data();
    table_.bucket_count = buckets;
    table_.slots = slots_.data();
    table_.slot_count = slot_count;
    // No script hashes or inline-hash pages are given.
    table_.script_hashes = nullptr;
    table_.script_hash_count = 0;
    table_.inline_hash_pages = nullptr;
    table_.inline_hash_page_count = 0;
}

std::map<std::string, std::string> read_tree(const std::string& directory) {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(directory)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        // Keys use forward slashes and a leading slash, so directory/remote/a.js becomes
        // /remote/a.js.
        files["/" + std::filesystem::relative(entry.path(), directory).generic_string()] = bytes.str();
    }
    return files;
}

}  // namespace e2e
