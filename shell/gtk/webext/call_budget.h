#pragma once
// Calls that wait for the host's answer, counted per frame: a frame that keeps its calls
// waiting (an ad in a game's page) takes nothing from the other frames of its page.
#include <cstddef>
#include <cstdint>
#include <unordered_map>

namespace shell::webext {

class CallBudget {
public:
    using FrameId = std::uint64_t;

    explicit CallBudget(std::size_t per_frame) : per_frame_(per_frame) {}

    // Counts one more waiting call of the frame; false, and nothing counted, when the frame
    // already has all it may have waiting.
    bool take(FrameId frame);
    // The frame's call was answered (or failed).
    void give_back(FrameId frame);
    std::size_t waiting(FrameId frame) const;

private:
    std::size_t per_frame_;
    // Only frames with calls waiting have an entry, so gone frames leave nothing behind.
    std::unordered_map<FrameId, std::size_t> waiting_;
};

}  // namespace shell::webext
