#pragma once
// The embedded assets' compressed bytes sit in the program's read-only data. Serving one reads
// them (and the kernel maps their neighbours around each fault); once the answer is a copy of
// its own, those pages need not stay resident: they come back from the file on the next read.
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include "shell/assets.h"

namespace shell::gtk {

// The whole pages between the first and the last byte of the table's compressed data, when
// they lie in one read-only, private mapping of a file as the maps text describes them
// (/proc/self/maps); none otherwise, so that nothing written or anonymous is ever dropped.
std::optional<std::span<const std::byte>> asset_page_span(const AssetTable& table, std::string_view maps);

// The span for this process's own mappings.
std::optional<std::span<const std::byte>> own_asset_page_span(const AssetTable& table);

// Drops this process's resident copies of the pages; reading them again faults them back in
// from the file, unchanged.
void release_pages(std::span<const std::byte> pages);

}  // namespace shell::gtk
