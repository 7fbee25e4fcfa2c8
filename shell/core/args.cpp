/*
 * Reads typed arguments out of a call's JSON args for command handlers, returning the value or an
 * error text built by argument_error_text from the command, the key and a reason. Required readers
 * report a missing key, or a wrong type by naming the expected kind and the kind received.
 * Optional readers treat an absent key and a null value alike as no value.
 */
#include "shell/args.h"
#include "shell/invoke.h"

namespace shell::args {
namespace {

// Yields nullptr both when args is not an object and when the key is absent, so each reader treats
// both as a missing argument.
const Json* find(const Json& args, const std::string& key) {
    if (!args.is_object()) return nullptr;
    auto it = args.find(key);
    return it == args.end() ? nullptr : &*it;
}

// All three JSON number types read as "a number", giving reasons such as "expected a string, got a
// number".
std::string kind_name(const Json& value) {
    switch (value.type()) {
        case Json::value_t::null: return "null";
        case Json::value_t::boolean: return "a boolean";
        case Json::value_t::string: return "a string";
        case Json::value_t::array: return "an array";
        case Json::value_t::object: return "an object";
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned:
        case Json::value_t::number_float: return "a number";
        default: return "an unknown value";
    }
}

std::unexpected<std::string> missing(const std::string& command, const std::string& key) {
    return std::unexpected(argument_error_text(command, key, "the argument is missing"));
}

std::unexpected<std::string> wrong(const std::string& command, const std::string& key,
                                   const char* wanted, const Json& got) {
    return std::unexpected(
        argument_error_text(command, key, std::string("expected ") + wanted + ", got " + kind_name(got)));
}

}  // namespace

std::expected<std::string, std::string> text(const Json& args, const std::string& key,
                                             const std::string& command) {
    const Json* v = find(args, key);
    if (!v) return missing(command, key);
    if (!v->is_string()) return wrong(command, key, "a string", *v);
    return v->get<std::string>();
}

std::expected<std::optional<std::string>, std::string> optional_text(const Json& args,
                                                                     const std::string& key,
                                                                     const std::string& command) {
    const Json* v = find(args, key);
    if (!v || v->is_null()) return std::optional<std::string>{};
    if (!v->is_string()) return wrong(command, key, "a string or null", *v);
    return std::optional<std::string>{v->get<std::string>()};
}

std::expected<bool, std::string> boolean(const Json& args, const std::string& key,
                                         const std::string& command) {
    const Json* v = find(args, key);
    if (!v) return missing(command, key);
    if (!v->is_boolean()) return wrong(command, key, "a boolean", *v);
    return v->get<bool>();
}

std::expected<std::optional<bool>, std::string> optional_boolean(const Json& args,
                                                                 const std::string& key,
                                                                 const std::string& command) {
    const Json* v = find(args, key);
    if (!v || v->is_null()) return std::optional<bool>{};
    if (!v->is_boolean()) return wrong(command, key, "a boolean or null", *v);
    return std::optional<bool>{v->get<bool>()};
}

// Integers and floats both pass and are read as double.
std::expected<double, std::string> number(const Json& args, const std::string& key,
                                          const std::string& command) {
    const Json* v = find(args, key);
    if (!v) return missing(command, key);
    if (!v->is_number()) return wrong(command, key, "a number", *v);
    return v->get<double>();
}

// No type check: a key present with null returns a null value, not the missing error.
std::expected<Json, std::string> any(const Json& args, const std::string& key,
                                     const std::string& command) {
    const Json* v = find(args, key);
    if (!v) return missing(command, key);
    return *v;
}

}  // namespace shell::args
