/*
 * Looks up assets in a table built ahead of time with hash and displacement: the path's hash picks
 * a bucket, whose displacement together with the hash picks a slot holding a record index, and the
 * record's own path is compared to reject any path not stored. asset_bytes decompresses a found
 * record with Brotli into a buffer of its recorded raw size. inline_script_hashes finds a page's
 * inline script hashes by a linear scan.
 */
#include <brotli/decode.h>

#include "shell/assets.h"

namespace shell {

const AssetRecord* find_asset(const AssetTable& table, std::string_view path) {
    // An empty table would make the modulo below divide by zero.
    if (table.bucket_count == 0 || table.slot_count == 0) return nullptr;
    const std::uint64_t hash = asset_path_hash(path);
    const std::uint32_t displacement = table.displacements[hash % table.bucket_count];
    const std::int32_t index = table.slots[asset_slot(hash, displacement, table.slot_count)];
    // A negative slot marks an empty slot.
    if (index < 0 || static_cast<std::size_t>(index) >= table.record_count) return nullptr;
    const AssetRecord& record = table.records[index];
    // Every path lands on some slot, so only an exact path match counts as found.
    return record.path == path ? &record : nullptr;
}

std::optional<std::vector<std::uint8_t>> asset_bytes(const AssetTable& table, std::string_view path) {
    const AssetRecord* record = find_asset(table, path);
    if (!record) return std::nullopt;
    std::vector<std::uint8_t> out(record->raw_size);
    // A zero-size asset still needs a non-null output pointer for the decoder.
    std::uint8_t empty_target = 0;
    std::uint8_t* target = out.empty() ? &empty_target : out.data();
    std::size_t decoded = out.size();
    // A record always decodes: the build made it. Anything else is a corrupt table.
    if (BrotliDecoderDecompress(record->size, record->data, &decoded, target) !=
            BROTLI_DECODER_RESULT_SUCCESS ||
        decoded != record->raw_size)
        return std::nullopt;
    return out;
}

std::span<const std::string_view> inline_script_hashes(const AssetTable& table, std::string_view page) {
    for (std::size_t i = 0; i < table.inline_hash_page_count; ++i) {
        const InlineScriptHashes& entry = table.inline_hash_pages[i];
        if (entry.page == page) return {entry.hashes, entry.hash_count};
    }
    // A page with no entry gets an empty span.
    return {};
}

}  // namespace shell
