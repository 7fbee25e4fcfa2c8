#pragma once
#include <array>
#include <cstddef>
#include <expected>
#include <optional>
#include <string>

namespace glimra {

// The two buttons the host reads itself; every other button belongs to the pages.
struct PadButtons {
    bool start = false;
    bool guide = false;
    bool operator==(const PadButtons&) const = default;
};

inline constexpr std::size_t kPadSlots = 4;

// One reading of pad slots 0..3; an empty slot has no pad connected (or its read failed).
using PadSlots = std::array<std::optional<PadButtons>, kPadSlots>;

// Where the gamepad thread reads the pads from. Every call comes from the gamepad thread.
class PadSource {
public:
    virtual ~PadSource() = default;
    // Loads the pad library; an error means it is missing, and the gamepad thread ends.
    virtual std::expected<void, std::string> start() = 0;
    // Reads every slot once; called only after start() succeeded.
    virtual PadSlots poll() = 0;
};

}  // namespace glimra
