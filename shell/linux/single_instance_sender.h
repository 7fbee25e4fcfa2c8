#pragma once
#include <sys/types.h>

#include <cstdint>
#include <span>
#include <string>

#include "single_instance_fd.h"

namespace shell::single_instance_detail {

enum class SendOutcome {
    NoListener,       // nothing accepts connections at the socket
    Answered,         // the running instance took the signal
    NotAnswered,      // a listener was found but the exchange failed or ran out of time
    ForeignListener,  // the listener runs as another user; nothing was sent
};

// Connects, sends the whole message and waits for the answer, all before the deadline.
SendOutcome send_signal(const std::string& socket_path, std::span<const std::uint8_t> message,
                        Clock::time_point deadline, uid_t uid);

}  // namespace shell::single_instance_detail
