#pragma once
// One HTTPS GET into memory: the peer's certificate and host name checked, no other scheme,
// not even on a redirect, a cap on the size of the answer and limits on a stalled transfer.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

namespace shell {

struct HttpsGetOptions {
    std::string accept;          // the Accept header; empty: none
    std::size_t max_bytes = 0;   // a longer answer fails
    std::string ca_file;         // empty: the system's CA store
    // Connecting, through a proxy and the TLS handshake included, must end within this.
    std::chrono::seconds connect_limit{30};
    // Once connected, the transfer fails when it brings less than one byte a second on average
    // over this long: a stalled server must not hold the task for the life of the process.
    std::chrono::seconds stall_limit{60};
};

std::expected<std::vector<std::uint8_t>, std::string> https_get(const std::string& url, const HttpsGetOptions& options);

}  // namespace shell
