#include "single_instance_window.h"

#include <cstdint>
#include <future>
#include <span>
#include <system_error>
#include <thread>

#include "wide_text.h"

namespace shell {

struct SingleInstanceService::State {
    std::thread thread;
    HWND window = nullptr;
    DWORD thread_id = 0;

    ~State() {
        if (!thread.joinable()) return;
        // Closing destroys the window, which ends the loop; the thread then lets go of the mutex.
        if (!::PostMessageW(window, WM_CLOSE, 0, 0)) ::PostThreadMessageW(thread_id, WM_QUIT, 0, 0);
        thread.join();
    }
};

SingleInstanceService::SingleInstanceService(std::unique_ptr<State> state) : state_(std::move(state)) {}
SingleInstanceService::~SingleInstanceService() = default;

namespace windows {
namespace {

struct Receiver {
    std::function<void(InstanceSignal)> on_signal;
    PostToUi post_to_ui;
};

// What the guard thread reports once it holds the mutex (and the window) or cannot.
struct Opened {
    HANDLE taken_mutex = nullptr;
    HWND window = nullptr;
    DWORD thread_id = 0;
    std::string error;
};

// FALSE only for a message that is not a readable copy-data block; an unknown tag is
// answered and ignored, so that newer senders are not kept waiting.
BOOL take_signal(const Receiver* receiver, LPARAM lparam) {
    const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
    if (receiver == nullptr || data == nullptr) return FALSE;
    if (data->cbData != 0 && data->lpData == nullptr) return FALSE;
    if (data->dwData != kSignalTag && data->dwData != kOldSignalTag) return TRUE;
    // Nothing may be thrown through the window procedure into the system's dispatch.
    try {
        const std::span<const std::uint8_t> payload(static_cast<const std::uint8_t*>(data->lpData), data->cbData);
        if (auto signal = decode_instance_signal(static_cast<std::uint32_t>(data->dwData), payload)) {
            // When the UI loop has ended the signal has nowhere to go; the sender is answered all the same.
            receiver->post_to_ui([on_signal = receiver->on_signal, signal = std::move(*signal)]() mutable {
                on_signal(std::move(signal));
            });
        }
    } catch (...) {
        return FALSE;
    }
    return TRUE;
}

LRESULT CALLBACK signal_window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_NCCREATE: {
            const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
            ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
            break;
        }
        case WM_COPYDATA:
            return take_signal(reinterpret_cast<const Receiver*>(::GetWindowLongPtrW(window, GWLP_USERDATA)), lparam);
        case WM_DESTROY:
            ::SetWindowLongPtrW(window, GWLP_USERDATA, 0);
            ::PostQuitMessage(0);
            return 0;
        default:
            break;
    }
    return ::DefWindowProcW(window, message, wparam, lparam);
}

std::expected<HWND, std::string> create_signal_window(const InstanceNames& names, HINSTANCE module,
                                                      Receiver* receiver) {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = signal_window_procedure;
    window_class.hInstance = module;
    window_class.lpszClassName = names.window_class.c_str();
    if (::RegisterClassExW(&window_class) == 0)
        return std::unexpected("cannot register the signal window class: " + last_error_text());
    // Zero-sized, never activated and see-through: it exists only to be found.
    HWND window = ::CreateWindowExW(WS_EX_NOACTIVATE | WS_EX_LAYERED | WS_EX_TRANSPARENT | WS_EX_TOOLWINDOW,
                                    names.window_class.c_str(), names.window_title.c_str(), WS_POPUP, 0, 0, 0, 0,
                                    nullptr, nullptr, module, receiver);
    if (window == nullptr) {
        std::string error = "cannot create the signal window: " + last_error_text();
        ::UnregisterClassW(names.window_class.c_str(), module);
        return std::unexpected(error);
    }
    ::SetWindowLongPtrW(window, GWL_STYLE, WS_POPUP | WS_VISIBLE);
    return window;
}

void let_go(HANDLE mutex) {
    ::ReleaseMutex(mutex);
    ::CloseHandle(mutex);
}

void run_guard(const InstanceNames& names, Receiver receiver, std::promise<Opened>& opened) {
    HANDLE mutex = ::CreateMutexW(nullptr, TRUE, names.mutex.c_str());
    const DWORD created = ::GetLastError();
    if (mutex == nullptr) {
        opened.set_value({.error = "cannot create the instance mutex: " + system_error_text(created)});
        return;
    }
    if (created == ERROR_ALREADY_EXISTS) {
        opened.set_value({.taken_mutex = mutex});
        return;
    }
    HINSTANCE module = ::GetModuleHandleW(nullptr);
    auto window = create_signal_window(names, module, &receiver);
    if (!window) {
        let_go(mutex);
        opened.set_value({.error = window.error()});
        return;
    }
    opened.set_value({.window = *window, .thread_id = ::GetCurrentThreadId()});

    MSG message;
    while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
    // The window goes first: a start that finds the mutex but no window runs on by itself.
    if (::IsWindow(*window)) ::DestroyWindow(*window);
    ::UnregisterClassW(names.window_class.c_str(), module);
    let_go(mutex);
}

}  // namespace

std::expected<GuardStart, std::string> start_guard(const InstanceNames& names,
                                                   std::function<void(InstanceSignal)> on_signal,
                                                   PostToUi post_to_ui) {
    auto state = std::make_unique<SingleInstanceService::State>();
    std::promise<Opened> promise;
    auto future = promise.get_future();
    try {
        state->thread = std::thread(
            [names, receiver = Receiver{std::move(on_signal), std::move(post_to_ui)},
             promise = std::move(promise)]() mutable { run_guard(names, std::move(receiver), promise); });
    } catch (const std::system_error& error) {
        return std::unexpected(std::string("cannot start the single-instance thread: ") + error.what());
    }
    Opened opened = future.get();
    if (!opened.window) {
        state->thread.join();
        if (!opened.error.empty()) return std::unexpected(opened.error);
        return MutexTaken{opened.taken_mutex};
    }
    state->window = opened.window;
    state->thread_id = opened.thread_id;
    return std::make_unique<SingleInstanceService>(std::move(state));
}

}  // namespace windows
}  // namespace shell
