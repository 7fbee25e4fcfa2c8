#pragma once
// One HTTPS GET with libcurl into memory: peer and host verification on, no other scheme,
// not even on a redirect, and a cap on the size of the answer.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

namespace shell {

struct HttpsGetOptions {
    std::string accept;          // the Accept header; empty: curl's own
    std::size_t max_bytes = 0;   // a longer answer fails
    std::string ca_file;         // empty: the system's CA store
};

std::expected<std::vector<std::uint8_t>, std::string> https_get(const std::string& url, const HttpsGetOptions& options);

}  // namespace shell
