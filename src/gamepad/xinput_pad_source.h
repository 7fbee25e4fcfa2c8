#pragma once
// Pads through the system's gamepad library. Its extended state query, exported by ordinal
// alone, is the one that also reports GUIDE.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <utility>

#include "gamepad/pad_source.h"

namespace glimra {

inline constexpr const char* kXInputLibrary = "xinput1_4.dll";
inline constexpr std::uint16_t kXInputStateQueryOrdinal = 100;
inline constexpr std::uint16_t kXInputStartButton = 0x0010;
inline constexpr std::uint16_t kXInputGuideButton = 0x0400;

// The library's published state record followed by 4 reserved bytes the query may fill.
struct XInputStateRecord {
    std::uint32_t packet_number;
    std::uint16_t buttons;
    std::uint8_t left_trigger;
    std::uint8_t right_trigger;
    std::int16_t thumb_left_x;
    std::int16_t thumb_left_y;
    std::int16_t thumb_right_x;
    std::int16_t thumb_right_y;
    std::uint32_t reserved;
};
static_assert(sizeof(XInputStateRecord) == 20 && offsetof(XInputStateRecord, buttons) == 4);

// 0 when the pad is connected and the record was filled.
using XInputStateQuery = std::uint32_t(__stdcall*)(std::uint32_t pad, XInputStateRecord* state);

class XInputPadSource : public PadSource {
public:
    // The library is loaded by this name when the source starts, and never released.
    explicit XInputPadSource(std::string library = kXInputLibrary) : library_(std::move(library)) {}

    // A library that cannot be loaded, or lacks the state query, counts as missing.
    std::expected<void, std::string> start() override;
    PadSlots poll() override;

private:
    std::string library_;
    XInputStateQuery query_ = nullptr;
};

}  // namespace glimra
