#pragma once
// What every platform's signal channel shares: a payload cut to the channel's size limit.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace shell::single_instance_detail {

// The kSignalTag payload with as many whole arguments, from the first, as fit in limit
// bytes, so an overlong command line still brings the running instance forward.
std::vector<std::uint8_t> encode_signal_within(std::string_view working_folder,
                                               const std::vector<std::string>& arguments,
                                               std::size_t limit);

}  // namespace shell::single_instance_detail
