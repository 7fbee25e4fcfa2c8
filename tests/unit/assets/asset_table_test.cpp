/*
 * Checks the embedded asset table built from the fixture folder. Its paths must be exactly the
 * folder's files, each path must find its own record and read back as the file on disk, lookup
 * must match only exact paths, and its slot array must index each record once. The last test runs
 * the perfect hash builder on random key sets and looks each key up with the shell's own hash and
 * slot functions.
 */
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "fixture.h"
#include "perfect_hash.h"

using namespace assets_test;

namespace {

// Lists each regular file under the fixture folder as a path with a leading slash and forward
// slashes, the form the table stores.
std::set<std::string> fixture_paths() {
    std::set<std::string> paths;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(kUiDir))
        if (entry.is_regular_file()) paths.insert("/" + std::filesystem::relative(entry.path(), kUiDir).generic_string());
    return paths;
}

}  // namespace

TEST(AssetTable, HoldsEveryFixtureFileUnderItsPathAndNothingElse) {
    const auto& table = fixture_release::embedded_assets();
    std::set<std::string> stored;
    for (std::size_t i = 0; i < table.record_count; ++i) stored.insert(std::string(table.records[i].path));
    EXPECT_EQ(stored, fixture_paths());
}

TEST(AssetTable, EveryStoredPathIsFoundAndDecompressesToTheFile) {
    const auto& table = fixture_release::embedded_assets();
    for (std::size_t i = 0; i < table.record_count; ++i) {
        const auto& record = table.records[i];
        SCOPED_TRACE(std::string(record.path));
        EXPECT_EQ(shell::find_asset(table, record.path), &record);
        auto bytes = shell::asset_bytes(table, record.path);
        ASSERT_TRUE(bytes);
        EXPECT_EQ(text(*bytes), read_file(kUiDir / std::string(record.path.substr(1))));

        auto served = shell::serve_asset(table, "default-src 'self'", record.path);
        ASSERT_TRUE(served);
        EXPECT_EQ(served->path, record.path);
    }
}

TEST(AssetTable, LookupIsExact) {
    const auto& table = fixture_release::embedded_assets();
    // Wrong case, no leading slash, a trailing slash, a shorter prefix, a longer name, the empty
    // string, the root and folder names must all miss.
    for (const char* path : {"/nope", "/INDEX.HTML", "index.html", "/index.html/", "/app.j", "/app.jsx", "", "/",
                             "/img", "/img/", "/docs"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(shell::find_asset(table, path), nullptr);
        EXPECT_FALSE(shell::asset_bytes(table, path));
    }
}

TEST(AssetTable, IndexSlotsAreOnePerRecord) {
    const auto& table = fixture_release::embedded_assets();
    std::set<std::int32_t> seen;
    for (std::size_t slot = 0; slot < table.slot_count; ++slot) {
        const std::int32_t index = table.slots[slot];
        // A negative slot is empty.
        if (index < 0) continue;
        EXPECT_LT(static_cast<std::size_t>(index), table.record_count);
        EXPECT_TRUE(seen.insert(index).second) << "record " << index << " in two slots";
    }
    EXPECT_EQ(seen.size(), table.record_count);
}

TEST(PerfectHash, PlacesEveryKeyInItsOwnSlotForManyKeySets) {
    // A fixed seed keeps the key sets the same on every run.
    std::mt19937 random(7);
    for (std::size_t count : {1u, 2u, 3u, 10u, 48u, 49u, 100u, 500u}) {
        std::vector<std::string> keys;
        std::set<std::string> unique;
        while (keys.size() < count) {
            std::string key = "/" + std::to_string(random()) + (random() % 2 ? ".jpg" : "/x.png");
            // Duplicates are dropped, so each set holds exactly count distinct keys.
            if (unique.insert(key).second) keys.push_back(key);
        }
        auto layout = glimra::tools::build_perfect_hash(keys);
        ASSERT_TRUE(layout) << layout.error();
        std::vector<int> hits(layout->slots.size(), 0);
        for (std::size_t k = 0; k < keys.size(); ++k) {
            const auto hash = shell::asset_path_hash(keys[k]);
            // The displacement is picked by the hash modulo the displacement count, then combined
            // with the hash to give a slot below the slot count.
            const auto slot = shell::asset_slot(hash, layout->displacements[hash % layout->displacements.size()],
                                                layout->slots.size());
            EXPECT_EQ(layout->slots[slot], static_cast<std::int32_t>(k)) << keys[k];
            ++hits[slot];
        }
        for (int hit : hits) EXPECT_LE(hit, 1);
    }
}
