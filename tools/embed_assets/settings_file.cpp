/*
 * Reads the JSON settings files and supplies the file and literal helpers that embed_assets uses.
 * read_settings_file parses a file, and flatten walks its objects in key order, turning each leaf
 * (a text or an array of texts) into a Setting with its key path. The names those paths give when
 * joined with '_' must then be unique. find and value look settings up by dotted path, and value
 * also takes an array element index. check_same_shape compares two parsed files, and the remaining
 * functions read and write whole files and render bytes as a C++ string literal.
 */
#include "settings_file.h"

#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

namespace glimra::tools {
namespace {

using OrderedJson = nlohmann::ordered_json;

// The separator goes only between parts, so one part gives itself and no parts give an empty
// string.
std::string join(const std::vector<std::string>& parts, char separator) {
    std::string out;
    for (const auto& part : parts) {
        if (!out.empty()) out += separator;
        out += part;
    }
    return out;
}

// "rpc" and "a_2" pass, while "Rpc", "1x", "a-b" and the empty key fail.
bool valid_key(const std::string& key) {
    if (key.empty() || !(key[0] >= 'a' && key[0] <= 'z')) return false;
    for (char c : key)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
    return true;
}

// Depth-first walk in which path holds the keys from the root down to the current item and is
// popped after each one, so every sibling starts from the same prefix.
std::expected<void, std::string> flatten(const OrderedJson& node, std::vector<std::string>& path,
                                         std::vector<Setting>& out) {
    for (const auto& [key, value] : node.items()) {
        if (!valid_key(key))
            return std::unexpected("key \"" + key + "\" must be lower-case letters, digits and _");
        path.push_back(key);
        if (value.is_object()) {
            if (auto nested = flatten(value, path, out); !nested) return nested;
        } else if (value.is_string()) {
            // A text becomes a setting with exactly one value, which value() relies on when it
            // calls front().
            out.push_back({path, {value.get<std::string>()}, false});
        } else if (value.is_array()) {
            // An array keeps its element order and may be empty; one element that is not a text
            // rejects the whole file.
            Setting setting{path, {}, true};
            for (const auto& element : value) {
                if (!element.is_string()) return std::unexpected(join(path, '.') + ": array elements must be texts");
                setting.values.push_back(element.get<std::string>());
            }
            out.push_back(std::move(setting));
        } else {
            // Numbers, booleans and null leaves are rejected, and so is an empty object's absence
            // of leaves never an error.
            return std::unexpected(join(path, '.') + ": must be a text, an array of texts or an object");
        }
        path.pop_back();
    }
    return {};
}

}  // namespace

std::string Setting::name() const { return join(key_path, '_'); }
std::string Setting::dotted() const { return join(key_path, '.'); }

// Linear scan that rebuilds each setting's dotted path and returns the first match, or nullptr.
const Setting* SettingsFile::find(std::string_view dotted) const {
    for (const auto& setting : settings)
        if (setting.dotted() == dotted) return &setting;
    return nullptr;
}

std::optional<std::string> SettingsFile::value(std::string_view reference) const {
    if (const Setting* whole = find(reference)) {
        // An array asked for as a whole has no single value.
        if (whole->is_array) return std::nullopt;
        return whole->values.front();
    }
    // Otherwise the part after the last dot is read as an index: "rpc.urls.2" looks up "rpc.urls"
    // and takes element 2.
    const auto dot = reference.rfind('.');
    if (dot == std::string_view::npos) return std::nullopt;
    const std::string_view index_text = reference.substr(dot + 1);
    // One to four decimal digits, so the index is at most 9999 and cannot overflow; "02" reads as
    // 2.
    if (index_text.empty() || index_text.size() > 4) return std::nullopt;
    std::size_t index = 0;
    for (char c : index_text) {
        if (c < '0' || c > '9') return std::nullopt;
        index = index * 10 + static_cast<std::size_t>(c - '0');
    }
    const Setting* array = find(reference.substr(0, dot));
    // A missing setting, a plain text, or an index past the end gives none.
    if (!array || !array->is_array || index >= array->values.size()) return std::nullopt;
    return array->values[index];
}

// File errors pass through unchanged, and parser exceptions become messages that start with the
// file's path.
std::expected<SettingsFile, std::string> read_settings_file(const std::filesystem::path& file) {
    auto text = read_whole_file(file);
    if (!text) return std::unexpected(text.error());
    OrderedJson root;
    try {
        root = OrderedJson::parse(*text);
    } catch (const std::exception& e) {
        return std::unexpected(file.string() + ": not JSON: " + e.what());
    }
    // The root must be an object, so every leaf has a key path at least one long.
    if (!root.is_object()) return std::unexpected(file.string() + ": must hold a JSON object");
    SettingsFile parsed;
    std::vector<std::string> path;
    if (auto flat = flatten(root, path, parsed.settings); !flat)
        return std::unexpected(file.string() + ": " + flat.error());
    // Different paths can share a name: {"a_b": ...} and {"a": {"b": ...}} both give a_b, and the
    // second one found is reported.
    std::set<std::string> names;
    for (const auto& setting : parsed.settings)
        if (!names.insert(setting.name()).second)
            return std::unexpected(file.string() + ": two settings share the name " + setting.name());
    return parsed;
}

// Checks in both directions: every default setting must exist in the selected file with the same
// kind and value count, then the selected file may add none. Only the values themselves may
// differ.
std::expected<void, std::string> check_same_shape(const SettingsFile& defaults, const SettingsFile& selected) {
    for (const auto& setting : defaults.settings) {
        const Setting* other = selected.find(setting.dotted());
        if (!other) return std::unexpected("the selected settings file lacks " + setting.dotted());
        if (other->is_array != setting.is_array || other->values.size() != setting.values.size())
            return std::unexpected("the selected settings file's " + setting.dotted() +
                                   " differs in kind or length from the default");
    }
    for (const auto& setting : selected.settings)
        if (!defaults.find(setting.dotted()))
            return std::unexpected("the selected settings file has " + setting.dotted() +
                                   ", which the default file does not");
    return {};
}

std::optional<std::string> address_origin(std::string_view address) {
    std::string_view scheme;
    if (address.starts_with("https://")) scheme = "https://";
    else if (address.starts_with("http://")) scheme = "http://";
    else return std::nullopt;
    const std::size_t end = address.find_first_of("/?#", scheme.size());
    const std::string_view origin = address.substr(0, end);
    if (origin.size() == scheme.size()) return std::nullopt;
    return std::string(origin);
}

// Binary mode keeps the bytes unchanged, and bad() after the copy catches a read that fails
// partway.
std::expected<std::string, std::string> read_whole_file(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::unexpected("cannot read " + file.string());
    std::ostringstream bytes;
    bytes << in.rdbuf();
    if (in.bad()) return std::unexpected("cannot read " + file.string());
    return bytes.str();
}

std::expected<void, std::string> write_file(const std::filesystem::path& file, const std::string& content) {
    std::error_code ignored;
    // Errors here are ignored because a missing folder surfaces as the write below failing.
    if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), ignored);
    const auto temporary = file.string() + ".tmp";
    {
        // The stream is closed at the end of this block, before the rename, so the target is
        // replaced only by a complete file.
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << content;
        out.flush();
        if (!out) return std::unexpected("cannot write " + temporary);
    }
    std::error_code error;
    std::filesystem::rename(temporary, file, error);
    if (error) return std::unexpected("cannot write " + file.string() + ": " + error.message());
    return {};
}

// line counts the characters written since the last break; at 100 or more a new adjacent literal
// starts, which the compiler joins back together.
std::string cpp_string_literal(std::string_view bytes) {
    std::string out = "\"";
    std::size_t line = 0;
    for (unsigned char c : bytes) {
        if (line >= 100) {
            out += "\"\n    \"";
            line = 0;
        }
        if (c == '\\' || c == '"' || c == '?') {  // '?' escaped so no trigraph warning ever fires
            out += '\\';
            out += static_cast<char>(c);
            line += 2;
        } else if (c >= 0x20 && c < 0x7f) {
            out += static_cast<char>(c);
            line += 1;
        } else {
            // Always three octal digits, so a following digit is never taken into the escape.
            out += '\\';
            // Byte 200 becomes \310: 200 >> 6 is 3, (200 >> 3) & 7 is 1, and 200 & 7 is 0.
            out += static_cast<char>('0' + ((c >> 6) & 7));
            out += static_cast<char>('0' + ((c >> 3) & 7));
            out += static_cast<char>('0' + (c & 7));
            line += 4;
        }
    }
    out += '"';
    return out;
}

}  // namespace glimra::tools
