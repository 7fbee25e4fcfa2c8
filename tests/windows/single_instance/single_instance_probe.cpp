// A second program for the tests, in a process of its own.
//   start <identifier> <send-timeout-ms> [more...]: one start of the guard; the exit code
//     names its role (a first instance ends its service at once).
//   record <file> <handle> [more...]: writes what own_arguments() gives, in the signal
//     payload's form with "inherited" or "clean" as its first text: whether <handle>, an
//     open event of the starting process, reached this one.
#include <windows.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "probe_exit_codes.h"
#include "shell/platform/program_restart.h"
#include "shell/platform/single_instance.h"
#include "wide_text.h"

namespace {

using namespace wsi_test;

DWORD start(const std::vector<std::string>& arguments) {
    auto started = shell::start_single_instance(
        arguments[2], [](shell::InstanceSignal) {}, [](std::function<void()>) { return false; },
        std::chrono::milliseconds(std::stoi(arguments[3])));
    if (!started) return kProbeError;
    switch (started->role) {
        case shell::InstanceRole::First: return kProbeFirst;
        case shell::InstanceRole::Further: return kProbeFurther;
        case shell::InstanceRole::Signalled: return kProbeSignalled;
        case shell::InstanceRole::Unguarded: break;  // the named mutex needs no folder
    }
    return kProbeError;
}

bool holds_event(HANDLE handle) {
    DWORD flags = 0;
    return ::GetHandleInformation(handle, &flags) && ::WaitForSingleObject(handle, 0) == WAIT_OBJECT_0;
}

DWORD record(const std::vector<std::string>& arguments) {
    auto handle = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(std::stoull(arguments[3], nullptr, 16)));
    auto bytes = shell::encode_instance_signal(holds_event(handle) ? "inherited" : "clean", arguments);
    // Written aside and then moved, so the test never reads half a file.
    const std::wstring file = shell::windows::to_wide(arguments[2]);
    const std::wstring part = file + L".part";
    HANDLE out = ::CreateFileW(part.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out == INVALID_HANDLE_VALUE) return kProbeError;
    DWORD written = 0;
    const bool whole = ::WriteFile(out, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
                       written == bytes.size();
    ::CloseHandle(out);
    if (!whole || !::MoveFileExW(part.c_str(), file.c_str(), MOVEFILE_REPLACE_EXISTING)) return kProbeError;
    return 0;
}

}  // namespace

int main() {
    const auto arguments = shell::own_arguments();
    if (arguments.size() >= 4 && arguments[1] == "start") return static_cast<int>(start(arguments));
    if (arguments.size() >= 4 && arguments[1] == "record") return static_cast<int>(record(arguments));
    return static_cast<int>(kProbeUsage);
}
