/*
 * Builds a table of text replacements from two settings files of the same shape and applies it to
 * text in one pass. between walks the default file's settings, skipping those under updates, and
 * pairs each value with the selected file's value at the same position. It records http(s)
 * addresses together with their origins, and contract addresses, as from-to pairs, and two
 * different targets for one default are an error. apply then scans the text and tries the pairs,
 * longest first, at each 'h' and at each '0' that starts a word.
 */
#include "address_substitution.h"

#include <algorithm>
#include <map>

namespace glimra::tools {
namespace {

// Characters that can continue an address. A match followed by one of them is part of a longer
// address and is left alone.
bool continues_address(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == ':' || c == '@' || c == '%';
}

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// A contract address ("0x" and 40 hexadecimal digits): a setting the page names as a literal too.
bool is_contract(std::string_view value) {
    // For example, "0x" followed by 40 hex digits is 42 characters and counts; "0X", or 41 digits,
    // does not.
    return value.size() == 42 && value.starts_with("0x") &&
           std::all_of(value.begin() + 2, value.end(), is_hex_digit);
}

// A 0 that comes right after a letter, digit or underscore cannot start a contract.
bool continues_word(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

}  // namespace

std::expected<AddressSubstitution, std::string> AddressSubstitution::between(const SettingsFile& defaults,
                                                                             const SettingsFile& selected) {
    std::map<std::string, std::string> mapping;
    // Equal values add nothing. A default seen again must map to the same target, or the error
    // names both targets.
    auto add = [&mapping](const std::string& from, const std::string& to) -> std::expected<void, std::string> {
        if (from == to) return {};
        auto [it, inserted] = mapping.emplace(from, to);
        if (!inserted && it->second != to)
            return std::unexpected("the default address " + from + " maps to both " + it->second + " and " + to);
        return {};
    };
    for (const auto& setting : defaults.settings) {
        // The update sites are the host's alone; the page never names them, and a test build
        // gives them other ports than the sites the page talks to.
        if (!setting.key_path.empty() && setting.key_path.front() == "updates") continue;
        const Setting* other = selected.find(setting.dotted());
        // Every default setting must exist in the selected file with the same number of values.
        if (!other || other->values.size() != setting.values.size())
            return std::unexpected("settings files differ in shape at " + setting.dotted());
        for (std::size_t i = 0; i < setting.values.size(); ++i) {
            const std::string& from = setting.values[i];
            const std::string& to = other->values[i];
            const auto from_origin = address_origin(from);
            // Tried only when the value is not an http(s) address, and then the selected value
            // must be a contract as well.
            if (!from_origin && is_contract(from)) {
                if (!is_contract(to))
                    return std::unexpected(setting.dotted() + ": the selected value " + to + " is not a contract address");
                if (auto added = add(from, to); !added) return std::unexpected(added.error());
                continue;
            }
            if (!from_origin) continue;  // not an address: ids, bare host names
            const auto to_origin = address_origin(to);
            if (!to_origin)
                return std::unexpected(setting.dotted() + ": the selected value " + to + " is not an http(s) address");
            if (auto added = add(from, to); !added) return std::unexpected(added.error());
            // The origin is mapped too, so text naming only scheme, host and port is redirected as
            // well. Two addresses with one origin but different target origins conflict at this
            // point.
            if (auto added = add(*from_origin, *to_origin); !added) return std::unexpected(added.error());
        }
    }
    AddressSubstitution substitution;
    substitution.pairs_.assign(mapping.begin(), mapping.end());
    std::stable_sort(substitution.pairs_.begin(), substitution.pairs_.end(),
                     [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
    return substitution;
}

std::string AddressSubstitution::apply(std::string_view text) const {
    // With nothing to replace, the text comes back unchanged.
    if (pairs_.empty()) return std::string(text);
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        bool replaced = false;
        // A contract counts only as a whole word; an address may follow anything.
        const bool word_start = i == 0 || !continues_word(text[i - 1]);
        // Table entries begin with h for http(s) or with 0 for contracts, so no other position can
        // start a match.
        if (text[i] == 'h' || (text[i] == '0' && word_start)) {
            for (const auto& [from, to] : pairs_) {
                if (text.compare(i, from.size(), from) != 0) continue;
                const std::size_t end = i + from.size();
                if (end < text.size() && continues_address(text[end])) continue;
                out += to;
                i = end;
                replaced = true;
                break;
            }
        }
        // Replaced text is appended and skipped past, so it is never scanned again.
        if (!replaced) out += text[i++];
    }
    return out;
}

}  // namespace glimra::tools
