/*
 * Counts waiting calls per frame; take refuses at the limit, and give_back removes entries that
 * reach zero.
 */
#include "call_budget.h"

namespace shell::webext {

bool CallBudget::take(FrameId frame) {
    std::size_t& count = waiting_[frame];
    if (count >= per_frame_) {
        // With a zero limit, the lookup above just inserted this entry, so drop it.
        if (count == 0) waiting_.erase(frame);
        return false;
    }
    ++count;
    return true;
}

void CallBudget::give_back(FrameId frame) {
    auto it = waiting_.find(frame);
    if (it == waiting_.end()) return;
    if (--it->second == 0) waiting_.erase(it);
}

std::size_t CallBudget::waiting(FrameId frame) const {
    auto it = waiting_.find(frame);
    return it == waiting_.end() ? 0 : it->second;
}

}  // namespace shell::webext
