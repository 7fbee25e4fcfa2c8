/*
 * Builds each host evaluation from its compiled script text, with trailing line ends trimmed, and
 * fills its placeholder with a write_json value.
 */
#include "page_scripts/host_evals.h"

#include <array>

#include "page_scripts/fill_placeholders.h"
#include "page_scripts/script_texts.h"
#include "json/host_json.h"

namespace glimra {
namespace {

// An evaluation is one expression: the file's closing line end is not part of it.
std::optional<std::string_view> eval_text(std::string_view name) {
    auto text = scripts::find(name);
    if (!text) return std::nullopt;
    while (!text->empty() && (text->back() == '\n' || text->back() == '\r')) text->remove_suffix(1);
    return text;
}

}  // namespace

std::optional<std::string> join_eval(std::string_view code) {
    auto text = eval_text("JOIN_EVAL");
    if (!text) return std::nullopt;
    // The code goes in as its write_json form; fill_placeholders never rescans what it inserted,
    // so a brace in the code is left alone.
    const std::array fills{Fill{"{JOIN}", write_json(std::string(code))}};
    return fill_placeholders(*text, fills);
}

std::optional<std::string> press_eval() {
    auto text = eval_text("PRESS_EVAL");
    if (!text) return std::nullopt;
    return std::string(*text);
}

std::optional<std::string> pad_hold_eval(bool on) {
    auto text = eval_text("PAD_HOLD_EVAL");
    if (!text) return std::nullopt;
    const std::array fills{Fill{"{ON}", write_json(on)}};
    return fill_placeholders(*text, fills);
}

}  // namespace glimra
