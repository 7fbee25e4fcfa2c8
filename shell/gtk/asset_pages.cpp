/*
 * Finds the whole memory pages that hold nothing but the asset table's compressed data, and checks
 * them against the process's map text before they may be dropped. The span is rounded inward to
 * page edges, and the first mapping that contains it decides whether a span is given at all.
 */
#include "asset_pages.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

namespace shell::gtk {
namespace {

struct Mapping {
    std::uintptr_t begin = 0, end = 0;
    bool read_only_private_file = false;
};

// One line of the maps text: "begin-end perms offset dev inode [path]".
std::optional<Mapping> parse_mapping(const std::string& line) {
    std::istringstream in(line);
    std::string range, perms, offset, device;
    unsigned long long inode = 0;
    if (!(in >> range >> perms >> offset >> device >> inode)) return std::nullopt;
    const auto dash = range.find('-');
    if (dash == std::string::npos) return std::nullopt;
    Mapping mapping;
    try {
        // Both ends are hexadecimal; text stoull cannot read throws, and the line is skipped.
        mapping.begin = std::stoull(range.substr(0, dash), nullptr, 16);
        mapping.end = std::stoull(range.substr(dash + 1), nullptr, 16);
    } catch (...) {
        return std::nullopt;
    }
    // An inode of zero marks an anonymous mapping, which never qualifies.
    mapping.read_only_private_file = perms == "r--p" && inode != 0;
    return mapping;
}

}  // namespace

std::optional<std::span<const std::byte>> asset_page_span(const AssetTable& table, std::string_view maps) {
    std::uintptr_t first = UINTPTR_MAX, last = 0;
    for (std::size_t i = 0; i < table.record_count; ++i) {
        const AssetRecord& record = table.records[i];
        if (record.size == 0) continue;
        const auto begin = reinterpret_cast<std::uintptr_t>(record.data);
        first = std::min(first, begin);
        last = std::max(last, begin + record.size);
    }
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    // Rounded inward so only pages lying entirely inside the data count: with 4096-byte pages,
    // data from 0x1010 to 0x5008 gives 0x2000 to 0x5000, three pages, while data from 0x1010 to
    // 0x1800 gives a begin above the end and no span.
    const std::uintptr_t begin = (first + page - 1) / page * page, end = last / page * page;
    if (first == UINTPTR_MAX || begin >= end) return std::nullopt;

    std::istringstream lines{std::string(maps)};
    for (std::string line; std::getline(lines, line);) {
        const auto mapping = parse_mapping(line);
        if (!mapping || mapping->begin > begin || end > mapping->end) continue;
        // The first mapping holding the whole range decides; a range split across two mappings is
        // held by neither and gives no span.
        if (!mapping->read_only_private_file) return std::nullopt;
        return std::span(reinterpret_cast<const std::byte*>(begin), end - begin);
    }
    return std::nullopt;
}

std::optional<std::span<const std::byte>> own_asset_page_span(const AssetTable& table) {
    std::ifstream file("/proc/self/maps");
    std::ostringstream maps;
    maps << file.rdbuf();
    return asset_page_span(table, maps.str());
}

void release_pages(std::span<const std::byte> pages) {
    // Private, never-written file pages: dropping them loses nothing.
    (void)::madvise(const_cast<std::byte*>(pages.data()), pages.size(), MADV_DONTNEED);
}

}  // namespace shell::gtk
