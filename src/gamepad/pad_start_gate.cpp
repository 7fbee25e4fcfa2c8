/*
 * The flag is set under the lock and waiters are woken after the lock is released; wait's
 * predicate also catches an open that came before the wait.
 */
#include "gamepad/pad_start_gate.h"

namespace glimra {

void PadStartGate::open() {
    {
        std::lock_guard hold(lock_);
        open_ = true;
    }
    opened_.notify_all();
}

bool PadStartGate::wait(std::chrono::milliseconds limit) {
    std::unique_lock hold(lock_);
    return opened_.wait_for(hold, limit, [this] { return open_; });
}

}  // namespace glimra
