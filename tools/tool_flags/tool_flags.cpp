/*
 * Turns a tool's argv into a map of "--name value" pairs and ends the process with a one-line
 * error when the words don't fit that shape or a required flag is absent.
 */
#include "tool_flags.h"

#include <cstdio>
#include <cstdlib>

namespace glimra::tools {

void fail_tool(std::string_view tool, const std::string& message) {
    // The precision argument bounds the print, since a string_view need not end in a null.
    std::fprintf(stderr, "%.*s: error: %s\n", static_cast<int>(tool.size()), tool.data(), message.c_str());
    std::exit(1);
}

std::map<std::string, std::string> parse_flags(std::string_view tool, int argc, char** argv, const std::string& usage,
                                               std::initializer_list<const char*> required) {
    std::map<std::string, std::string> values;
    for (int i = 1; i < argc; ++i) {
        std::string flag = argv[i];
        // A last "--name" with no value after it also fails.
        if (!flag.starts_with("--") || i + 1 >= argc) fail_tool(tool, "usage: " + usage);
        // Repeating a flag keeps its last value, e.g. "--out a --out b" yields out=b.
        values[flag.substr(2)] = argv[++i];
    }
    for (const char* key : required)
        if (!values.contains(key)) fail_tool(tool, std::string("missing --") + key);
    return values;
}

}  // namespace glimra::tools
