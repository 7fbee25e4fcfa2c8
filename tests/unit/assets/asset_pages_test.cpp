/*
 * Checks how the shell finds and gives back the memory pages that hold its embedded asset data.
 * asset_page_span gets a fake table and hand-written maps text, which tests its rules for which
 * mappings count and how the span is trimmed to whole pages at fixed addresses.
 * own_asset_page_span is called with only a table. The MappedAssets fixture rebuilds the real
 * layout in a temporary file. The last test releases the span's pages again and again while
 * checking that every asset still reads back unchanged and that resident memory drops.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "asset_pages.h"
#include "fixture.h"

using namespace assets_test;

namespace {

// Page size is taken from the running system, so the page arithmetic below holds for any page
// size.
const std::uintptr_t kPage = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));

// A table whose one record claims [begin, begin + size); the bytes are never read.
struct FakeTable {
    shell::AssetRecord record;
    shell::AssetTable table{};
    FakeTable(std::uintptr_t begin, std::size_t size)
        : record{"/x", reinterpret_cast<const std::uint8_t*>(begin), size, size} {
        // The table points at the member record, so a FakeTable must not be copied or moved, or
        // table.records would point at the old object.
        table.records = &record;
        table.record_count = 1;
    }
};

// Builds one line in /proc/<pid>/maps format with offset zero and the given permissions and inode.
// An inode of 0 is how an anonymous mapping appears.
std::string maps_line(std::uintptr_t begin, std::uintptr_t end, const char* perms, unsigned inode) {
    char line[160];
    std::snprintf(line, sizeof line, "%lx-%lx %s 00000000 fe:00 %u                   /opt/glimra/glimra\n",
                  static_cast<unsigned long>(begin), static_cast<unsigned long>(end), perms, inode);
    return line;
}

// Resident KiB of this process's mapping that starts at begin.
long resident_kib(const void* begin) {
    std::ifstream smaps("/proc/self/smaps");
    const auto start = reinterpret_cast<std::uintptr_t>(begin);
    bool ours = false;
    for (std::string line; std::getline(smaps, line);) {
        unsigned long from = 0, to = 0;
        // A mapping header starts with 'from-to ' and has its first dash before its first space.
        // It decides whether the field lines that follow belong to the mapping at begin.
        if (std::sscanf(line.c_str(), "%lx-%lx ", &from, &to) == 2 && line.find(' ') > line.find('-')) {
            ours = from == start;
            continue;
        }
        long kib = 0;
        if (ours && std::sscanf(line.c_str(), "Rss: %ld kB", &kib) == 1) return kib;
    }
    // Returns -1 when no mapping starts at begin or that mapping has no Rss line.
    return -1;
}

// The fixture's compressed records copied into a file, each at its own page plus an odd
// offset, and that file mapped read-only and private: the layout of the program's data.
class MappedAssets : public ::testing::Test {
protected:
    void SetUp() override {
        const shell::AssetTable& source = fixture_release::embedded_assets();
        // Starts half a page in, so the first record does not sit at the start of the file.
        std::string bytes(kPage / 2, '\0');
        std::vector<std::size_t> offsets;
        for (std::size_t i = 0; i < source.record_count; ++i) {
            // Rounds up to the next page boundary and adds 123, so each record begins mid-page.
            // With 4096-byte pages, a size of 2048 becomes 4096 + 123 = 4219.
            bytes.resize((bytes.size() / kPage + 1) * kPage + 123, '\0');
            offsets.push_back(bytes.size());
            bytes.append(reinterpret_cast<const char*>(source.records[i].data), source.records[i].size);
        }
        bytes.resize(bytes.size() + kPage, '\0');
        file_ = std::filesystem::temp_directory_path() / ("asset_pages_test." + std::to_string(::getpid()));
        std::ofstream(file_, std::ios::binary) << bytes;
        const int fd = ::open(file_.c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        length_ = bytes.size();
        // The descriptor can be closed once the file is mapped, because the mapping keeps the
        // file's pages reachable.
        mapping_ = ::mmap(nullptr, length_, PROT_READ, MAP_PRIVATE, fd, 0);
        ::close(fd);
        ASSERT_NE(mapping_, MAP_FAILED);
        const auto* base = static_cast<const std::uint8_t*>(mapping_);
        records_.assign(source.records, source.records + source.record_count);
        // Points each copied record's data at its offset in the mapping, so lookups read the
        // mapped file rather than the fixture's own bytes.
        for (std::size_t i = 0; i < records_.size(); ++i) records_[i].data = base + offsets[i];
        table_ = source;
        // table_ keeps the source's other fields, but its records point into records_, which must
        // not grow after this.
        table_.records = records_.data();
    }
    void TearDown() override {
        // Skips munmap when SetUp stopped before mmap or when mmap failed.
        if (mapping_ && mapping_ != MAP_FAILED) ::munmap(mapping_, length_);
        std::filesystem::remove(file_);
    }

    std::filesystem::path file_;
    void* mapping_ = nullptr;
    std::size_t length_ = 0;
    std::vector<shell::AssetRecord> records_;
    shell::AssetTable table_{};
};

}  // namespace

TEST(AssetPageSpan, IsTheWholePagesInsideTheDataOfAReadOnlyPrivateFileMapping) {
    const std::uintptr_t base = 0x7f0000000000;
    // The data runs from base + 10 to base + 10 + 5 pages, inside the r--p mapping [base, base + 8
    // pages). The whole pages within it run from base + 1 page to base + 5 pages, so the span
    // starts at base + kPage and holds 4 pages.
    FakeTable fake(base + 10, 5 * kPage);
    const auto span = shell::gtk::asset_page_span(
        fake.table, maps_line(base - kPage, base, "r-xp", 7) + maps_line(base, base + 8 * kPage, "r--p", 7));
    ASSERT_TRUE(span);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(span->data()), base + kPage);
    EXPECT_EQ(span->size(), 4 * kPage);
}

TEST(AssetPageSpan, IsNoneForWritableAnonymousSharedOrSplitMappings) {
    const std::uintptr_t base = 0x7f0000000000;
    FakeTable fake(base, 4 * kPage);
    // In order: a writable mapping, an anonymous one (inode 0), a shared one, data split across
    // two mappings, and no mappings at all.
    EXPECT_FALSE(shell::gtk::asset_page_span(fake.table, maps_line(base, base + 8 * kPage, "rw-p", 7)));
    EXPECT_FALSE(shell::gtk::asset_page_span(fake.table, maps_line(base, base + 8 * kPage, "r--p", 0)));
    EXPECT_FALSE(shell::gtk::asset_page_span(fake.table, maps_line(base, base + 8 * kPage, "r--s", 7)));
    EXPECT_FALSE(shell::gtk::asset_page_span(
        fake.table, maps_line(base, base + 2 * kPage, "r--p", 7) + maps_line(base + 2 * kPage, base + 8 * kPage, "r--p", 7)));
    EXPECT_FALSE(shell::gtk::asset_page_span(fake.table, ""));
}

TEST(AssetPageSpan, IsNoneWhenTheDataHoldsNoWholePage) {
    const std::uintptr_t base = 0x7f0000000000;
    // The range base + 1 to base + kPage + 1 crosses a page boundary but covers no page from start
    // to end.
    FakeTable fake(base + 1, kPage);
    EXPECT_FALSE(shell::gtk::asset_page_span(fake.table, maps_line(base, base + 8 * kPage, "r--p", 7)));
}

TEST(AssetPageSpan, IsNoneForDataOnTheHeap) {
    std::vector<std::uint8_t> heap(8 * kPage);
    FakeTable fake(reinterpret_cast<std::uintptr_t>(heap.data()), heap.size());
    EXPECT_FALSE(shell::gtk::own_asset_page_span(fake.table));
}

TEST_F(MappedAssets, ReleasedPagesLeaveTheMappingAndEveryFileIsServedByteForByteAfterwards) {
    const auto span = shell::gtk::own_asset_page_span(table_);
    ASSERT_TRUE(span);
    EXPECT_GE(span->data(), static_cast<const std::byte*>(mapping_));
    EXPECT_LE(span->data() + span->size(), static_cast<const std::byte*>(mapping_) + length_);

    // Several rounds show that released pages come back with the file's bytes on the next read and
    // can be released again.
    for (int round = 0; round < 3; ++round) {
        for (const auto& record : records_) {
            const auto bytes = shell::asset_bytes(table_, record.path);
            ASSERT_TRUE(bytes) << record.path << " in round " << round;
            EXPECT_EQ(text(*bytes), read_file(kUiDir / std::string(record.path.substr(1))))
                << record.path << " in round " << round;
        }
        EXPECT_GT(resident_kib(mapping_), 0);
        shell::gtk::release_pages(*span);
        // Only the part pages at the two ends, outside the span, may stay.
        const std::size_t mapped = (length_ + kPage - 1) / kPage * kPage;
        EXPECT_LE(resident_kib(mapping_) * 1024, static_cast<long>(mapped - span->size())) << "round " << round;
    }
}
