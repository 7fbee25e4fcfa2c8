#pragma once
#include <expected>
#include <functional>
#include <memory>
#include <string>

#include "shell/platform/single_instance.h"
#include "single_instance_fd.h"

namespace shell::single_instance_detail {

// Binds the signal socket (its path must be free; the caller holds the lock and has removed
// a stale one) and starts the listener thread. The service keeps the lock until it is
// destroyed.
std::expected<std::unique_ptr<SingleInstanceService>, std::string> start_listener(
    UniqueFd lock, const std::string& socket_path, std::function<void(InstanceSignal)> on_signal,
    PostToUi post_to_ui);

}  // namespace shell::single_instance_detail
