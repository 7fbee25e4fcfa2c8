#pragma once
// A page's call as the web process hands it to the host. The name and the arguments are read
// whole, with their lengths: the size limit weighs every byte, and a byte that text on the
// way to the host cannot hold (a NUL, broken UTF-8) goes as U+FFFD, which no command name
// holds, so the host refuses such a name as it refuses any unknown one.
#include <expected>
#include <string>
#include <string_view>

namespace shell::webext {

struct OutgoingCall {
    std::string command;
    std::string args_json;
};

// The call to send, or the refusal text when it is larger than a call may be.
std::expected<OutgoingCall, std::string> outgoing_call(std::string_view command, std::string_view args_json);

}  // namespace shell::webext
