#include "call_turns.h"

#include <algorithm>
#include <utility>

namespace shell::gtk {

void CallTurns::push(WindowId window, Call call) {
    const bool was_idle = queues_.empty();
    auto& queue = queues_[window];
    if (queue.empty()) order_.push_back(window);
    queue.push_back(std::move(call));
    if (was_idle && wake_) wake_();
}

bool CallTurns::serve_round() {
    // Only the windows waiting now: one that a call makes wait goes in the next round.
    const std::size_t windows = order_.size();
    for (std::size_t i = 0; i < windows && !order_.empty(); ++i) {
        const WindowId window = order_.front();
        order_.pop_front();
        auto found = queues_.find(window);
        if (found == queues_.end() || found->second.empty()) continue;
        Call call = std::move(found->second.front());
        found->second.pop_front();
        if (found->second.empty())
            queues_.erase(found);
        else
            order_.push_back(window);
        call();  // may push, or forget any window
    }
    return !queues_.empty();
}

void CallTurns::forget(WindowId window) {
    auto found = queues_.find(window);
    if (found == queues_.end()) return;
    // The calls go after the table is consistent: dropping one may run code of its own.
    std::deque<Call> dropped = std::move(found->second);
    queues_.erase(found);
    order_.erase(std::remove(order_.begin(), order_.end(), window), order_.end());
}

}  // namespace shell::gtk
