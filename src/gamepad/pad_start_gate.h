#pragma once
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace glimra {

// The pad library waits for the launcher page's first load: starting it may start a D-Bus
// session, which would otherwise compete with the first page. A gamepad can wait that long.
inline constexpr std::chrono::seconds kPadStartLimit{10};

// Opened once, from any thread; the gamepad thread waits on it before it loads the pads.
class PadStartGate {
public:
    void open();
    // Returns once the gate is open or the limit has passed; true when it was opened.
    bool wait(std::chrono::milliseconds limit);

private:
    std::mutex lock_;
    std::condition_variable opened_;
    bool open_ = false;
};

}  // namespace glimra
