#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

// Fills every style nonce placeholder of an HTML page with its own fresh nonce and returns
// the policy for this one response: the nonces in style-src, the script hashes in script-src.
std::string fill_page_policy(std::vector<std::uint8_t>& page, std::string_view policy,
                             std::span<const std::string_view> script_hashes);

}  // namespace shell
