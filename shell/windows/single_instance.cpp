#include "shell/platform/single_instance.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <variant>

#include "single_instance_names.h"
#include "single_instance_process.h"
#include "single_instance_window.h"

namespace shell {

namespace {

using Clock = std::chrono::steady_clock;

// The answer is not looked at: a running instance that does not take the signal in time
// still means this start has nothing more to do.
void send_signal(HWND window, Clock::time_point deadline) {
    DWORD process = 0;
    ::GetWindowThreadProcessId(window, &process);
    // The running instance is about to bring its window forward; the foreground is ours to give.
    if (process != 0) ::AllowSetForegroundWindow(process);

    auto payload = encode_instance_signal(windows::current_working_folder(), windows::current_command_line());
    COPYDATASTRUCT data{};
    data.dwData = kSignalTag;
    data.cbData = static_cast<DWORD>(payload.size());
    data.lpData = payload.data();
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    const auto timeout = static_cast<UINT>(std::clamp<long long>(left, 0, 0x7fffffff));
    DWORD_PTR answer = 0;
    ::SendMessageTimeoutW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_NORMAL, timeout, &answer);
}

}  // namespace

std::expected<SingleInstanceStart, std::string> start_single_instance(
    const std::string& identifier, std::function<void(InstanceSignal)> on_signal, PostToUi post_to_ui,
    std::chrono::milliseconds send_timeout) {
    if (!on_signal || !post_to_ui)
        return std::unexpected(std::string("the single-instance service needs a callback and a way to the UI thread"));
    const auto deadline = Clock::now() + send_timeout;
    const auto names = windows::instance_names(identifier);

    auto guard = windows::start_guard(names, std::move(on_signal), std::move(post_to_ui));
    if (!guard) return std::unexpected(guard.error());
    if (auto* service = std::get_if<std::unique_ptr<SingleInstanceService>>(&*guard))
        return SingleInstanceStart{InstanceRole::First, std::move(*service)};

    HANDLE mutex = std::get<windows::MutexTaken>(*guard).mutex;
    HWND window = ::FindWindowW(names.window_class.c_str(), names.window_title.c_str());
    if (window == nullptr) {
        // The holder is still starting or already ending: run on, unreachable by later starts.
        // The handle stays open, unowned, for the rest of the run, so the mutex outlives its
        // first holder while this instance runs.
        return SingleInstanceStart{InstanceRole::Further, nullptr};
    }
    ::CloseHandle(mutex);
    send_signal(window, deadline);
    return SingleInstanceStart{InstanceRole::Signalled, nullptr};
}

}  // namespace shell
