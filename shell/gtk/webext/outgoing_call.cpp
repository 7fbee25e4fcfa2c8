#include "outgoing_call.h"

#include <glib.h>

#include "shell/call_limits.h"

namespace shell::webext {

namespace {

std::string as_wire_text(std::string_view bytes) {
    if (bytes.empty()) return {};
    // With a length given, GLib counts a NUL as invalid, like a broken sequence.
    char* valid = g_utf8_make_valid(bytes.data(), static_cast<gssize>(bytes.size()));
    std::string text(valid);
    g_free(valid);
    return text;
}

}  // namespace

std::expected<OutgoingCall, std::string> outgoing_call(std::string_view command, std::string_view args_json) {
    if (command.size() + args_json.size() > kMaxCallBytes) return std::unexpected(call_too_large_text());
    return OutgoingCall{as_wire_text(command), as_wire_text(args_json)};
}

}  // namespace shell::webext
