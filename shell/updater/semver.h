#pragma once
// Semantic Versioning 2.0: parsing and precedence. Build metadata is kept out of the order.
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

struct SemVer {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::vector<std::string> pre_release;  // dot-separated identifiers; empty for a release
};

// None for anything that is not a version of the standard (leading zeros, empty parts, "1.0").
std::optional<SemVer> parse_semver(std::string_view text);

// Precedence: a pre-release comes before its release; identifiers compare numerically when
// both are numbers, numbers before words, and a longer list after its own prefix.
std::strong_ordering compare_semver(const SemVer& a, const SemVer& b);

}  // namespace shell
