#pragma once
// One signal on the socket: tag (uint32, little-endian), payload length (uint32,
// little-endian), payload. The receiver answers one byte once it has handed the signal on
// (or ignored an unknown tag) and then closes the connection.
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/platform/signal_payload.h"

namespace shell::single_instance_detail {

inline constexpr std::size_t kHeaderSize = 8;
inline constexpr std::size_t kMaxPayload = std::size_t{1} << 20;
inline constexpr std::uint8_t kAnswer = 1;
// A peer gets this long to send its whole message.
inline constexpr std::chrono::milliseconds kPeerReadTimeout{2000};
// Peers served at once; later ones wait in the socket's queue.
inline constexpr std::size_t kMaxPeers = 16;
inline constexpr int kListenQueue = 64;

struct FrameHeader {
    std::uint32_t tag;
    std::uint32_t length;
};

inline std::array<std::uint8_t, kHeaderSize> write_header(FrameHeader header) {
    std::array<std::uint8_t, kHeaderSize> out{};
    for (int i = 0; i < 4; ++i) {
        out[i] = static_cast<std::uint8_t>(header.tag >> (8 * i));
        out[4 + i] = static_cast<std::uint8_t>(header.length >> (8 * i));
    }
    return out;
}

inline FrameHeader read_header(std::span<const std::uint8_t, kHeaderSize> bytes) {
    FrameHeader header{0, 0};
    for (int i = 0; i < 4; ++i) {
        header.tag |= std::uint32_t{bytes[i]} << (8 * i);
        header.length |= std::uint32_t{bytes[4 + i]} << (8 * i);
    }
    return header;
}

}  // namespace shell::single_instance_detail
