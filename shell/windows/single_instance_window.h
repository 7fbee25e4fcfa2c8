#pragma once
// The first instance's side: the instance mutex, owned, and the signal window, both held by
// a thread of the service's own that runs the window's message loop. The mutex is created on
// that thread too, so that its owner can release it whichever thread ends the service.
#include <windows.h>

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <variant>

#include "shell/platform/single_instance.h"
#include "single_instance_names.h"

namespace shell::windows {

// Another instance holds the mutex; this handle to it is not owned.
struct MutexTaken {
    HANDLE mutex;
};

using GuardStart = std::variant<std::unique_ptr<SingleInstanceService>, MutexTaken>;

// Creates the mutex with initial ownership; when it is new, also the signal window, which
// hands every signal to on_signal through post_to_ui.
std::expected<GuardStart, std::string> start_guard(const InstanceNames& names,
                                                   std::function<void(InstanceSignal)> on_signal,
                                                   PostToUi post_to_ui);

}  // namespace shell::windows
