/*
 * Parses and orders versions of the form major.minor.patch, with an optional pre-release after '-'
 * and build data after '+'. parse_semver checks and drops the build part, then separates the core
 * from the pre-release. It stores the three numbers and the pre-release identifiers in a SemVer.
 * compare_semver orders two such values, and build data never takes part because it is never
 * stored.
 */
#include "semver.h"

#include <algorithm>
#include <limits>

namespace shell {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_identifier_char(char c) {
    return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}
bool all_digits(std::string_view text) { return !text.empty() && std::all_of(text.begin(), text.end(), is_digit); }

std::optional<std::uint64_t> numeric_part(std::string_view text) {
    // Leading zeros are rejected, so "01" fails but "0" passes.
    if (!all_digits(text) || (text.size() > 1 && text.front() == '0')) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
        // Fails instead of wrapping once the value would pass the uint64 range; for example,
        // 18446744073709551616 fails.
        if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

// Keeps empty parts, so "1..2" gives "1", "", "2"; callers then reject the empty part.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        auto at = text.find(separator, start);
        parts.push_back(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
        if (at == std::string_view::npos) return parts;
        start = at + 1;
    }
}

bool valid_identifiers(const std::vector<std::string_view>& parts, bool numbers_without_leading_zero) {
    for (auto part : parts) {
        if (part.empty() || !std::all_of(part.begin(), part.end(), is_identifier_char)) return false;
        // Only pre-release identifiers forbid leading zeros on numbers. Build identifiers such as
        // "001" are accepted.
        if (numbers_without_leading_zero && all_digits(part) && part.size() > 1 && part.front() == '0') return false;
    }
    return true;
}

}  // namespace

std::optional<SemVer> parse_semver(std::string_view text) {
    // The first '+' ends the version. Identifiers after it are checked, then discarded.
    auto plus = text.find('+');
    if (plus != std::string_view::npos) {
        if (!valid_identifiers(split(text.substr(plus + 1), '.'), false)) return std::nullopt;
        text = text.substr(0, plus);
    }
    std::string_view core = text;
    std::optional<std::string_view> pre;
    // The first '-' starts the pre-release, and later dashes belong to its identifiers, as in
    // 1.0.0-rc-1.
    if (auto dash = text.find('-'); dash != std::string_view::npos) {
        core = text.substr(0, dash);
        pre = text.substr(dash + 1);
    }
    auto numbers = split(core, '.');
    if (numbers.size() != 3) return std::nullopt;
    SemVer version;
    std::uint64_t* fields[] = {&version.major, &version.minor, &version.patch};
    for (std::size_t i = 0; i < 3; ++i) {
        auto value = numeric_part(numbers[i]);
        if (!value) return std::nullopt;
        *fields[i] = *value;
    }
    if (pre) {
        auto identifiers = split(*pre, '.');
        if (!valid_identifiers(identifiers, true)) return std::nullopt;
        for (auto identifier : identifiers) version.pre_release.emplace_back(identifier);
    }
    return version;
}

std::strong_ordering compare_semver(const SemVer& a, const SemVer& b) {
    if (auto order = a.major <=> b.major; order != 0) return order;
    if (auto order = a.minor <=> b.minor; order != 0) return order;
    if (auto order = a.patch <=> b.patch; order != 0) return order;
    if (a.pre_release.empty() || b.pre_release.empty())
        return a.pre_release.empty() <=> b.pre_release.empty();  // a release outranks its pre-releases
    const std::size_t common = std::min(a.pre_release.size(), b.pre_release.size());
    for (std::size_t i = 0; i < common; ++i) {
        const std::string& x = a.pre_release[i];
        const std::string& y = b.pre_release[i];
        const bool x_number = all_digits(x);
        const bool y_number = all_digits(y);
        if (x_number && y_number) {
            // With no leading zeros, a longer digit string is the larger number, and equal lengths
            // compare as text. This also works for values past uint64.
            if (auto order = x.size() <=> y.size(); order != 0) return order;  // no leading zeros
            if (auto order = x <=> y; order != 0) return order;
        } else if (x_number != y_number) {
            // Numeric identifiers sort below alphanumeric ones: 1.0.0-1 < 1.0.0-alpha.
            return x_number ? std::strong_ordering::less : std::strong_ordering::greater;
        } else if (auto order = x <=> y; order != 0) {
            return order;
        }
    }
    // When one list is a prefix of the other, the longer list is greater: 1.0.0-alpha <
    // 1.0.0-alpha.1.
    return a.pre_release.size() <=> b.pre_release.size();
}

}  // namespace shell
