/*
 * Parses a window.open features string into an optional size and an optional position. Keys and
 * values are split on blanks, commas and '=', and keys are lowercased. Only width/innerwidth,
 * height/innerheight, left/screenx and top/screeny with a leading integer count, and a later key
 * overwrites an earlier one. A size needs both dimensions positive; a position needs either
 * coordinate, with the other taken as 0.
 */
#include "window_features.h"

#include <charconv>
#include <string>

namespace shell::gtk {

namespace {

bool is_separator(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == ',' || c == '='; }

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// A number with trailing junk allowed ("300px" is 300), as the engine takes it.
std::optional<int> leading_number(std::string_view value) {
    // std::from_chars rejects a leading '+', so it is dropped here; a '-' stays and parses as
    // negative.
    if (!value.empty() && value.front() == '+') value.remove_prefix(1);
    int number = 0;
    auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
    // Fails when there are no digits or the value is outside int; "300px" stops at 'p' and gives
    // 300.
    if (error != std::errc() || end == value.data()) return std::nullopt;
    return number;
}

}  // namespace

RequestedFeatures read_window_features(std::string_view features) {
    std::optional<int> width, height, x, y;
    std::size_t at = 0;
    while (at < features.size()) {
        while (at < features.size() && is_separator(features[at])) ++at;
        const std::size_t key_start = at;
        while (at < features.size() && !is_separator(features[at])) ++at;
        const std::string key = lower(features.substr(key_start, at - key_start));
        // Blanks may stand around the '='; a key without one has no value.
        while (at < features.size() && (features[at] == ' ' || features[at] == '\t' || features[at] == '\n' ||
                                        features[at] == '\r' || features[at] == '\f'))
            ++at;
        std::string_view value;
        if (at < features.size() && features[at] == '=') {
            ++at;
            while (at < features.size() && is_separator(features[at]) && features[at] != ',') ++at;
            const std::size_t value_start = at;
            while (at < features.size() && !is_separator(features[at])) ++at;
            value = features.substr(value_start, at - value_start);
        }
        const auto number = leading_number(value);
        if (!number || key.empty()) continue;
        if (key == "width" || key == "innerwidth") width = number;
        else if (key == "height" || key == "innerheight") height = number;
        else if (key == "left" || key == "screenx") x = number;
        else if (key == "top" || key == "screeny") y = number;
    }
    RequestedFeatures requested;
    // For "width=0,height=200" no size is set, because zero fails the check.
    if (width && height && *width > 0 && *height > 0)
        requested.size = LogicalSize{static_cast<double>(*width), static_cast<double>(*height)};
    if (x || y) requested.position = PhysicalPosition{x.value_or(0), y.value_or(0)};
    return requested;
}

}  // namespace shell::gtk
