/*
 * Helpers shared by the single-instance tests: per-test identifiers, finding and running the probe
 * program as a child process to get its exit code, a temporary folder whose name holds spaces and
 * non-ASCII text, and a window that takes the guard's names without reading its messages.
 * run_probe builds its command line with the same command_line_for that the code under test uses.
 * It starts the child without handle inheritance and, when a folder is given, in that working
 * folder.
 */
#include "single_instance_test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <stdexcept>

#include "program_restart_command_line.h"
#include "shell/platform/program_file.h"
#include "single_instance_names.h"
#include "wide_text.h"

namespace wsi_test {

using shell::windows::to_utf8;
using shell::windows::to_wide;

// The suite and test name keep identifiers apart between tests that run at the same time.
std::string test_identifier() {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    return std::string("com.glimra.test.") + test->test_suite_name() + "." + test->name();
}

// The probe program is looked for beside the test program, in the program folder.
std::string probe_path() { return shell::program_folder() + "\\windows_single_instance_probe.exe"; }

std::optional<DWORD> run_probe(const std::vector<std::string>& arguments, const std::string& working_folder,
                               std::chrono::milliseconds timeout) {
    std::vector<std::string> argv{probe_path()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    auto line = shell::windows::command_line_for(argv);
    // A line that cannot be built is a fault in the test itself, so it throws instead of returning
    // no code.
    if (!line) throw std::runtime_error(line.error());
    const std::wstring program = to_wide(argv.front());
    const std::wstring folder = to_wide(working_folder);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // Handle inheritance is off. An empty folder leaves the child in this process's working
    // folder.
    if (!::CreateProcessW(program.c_str(), line->data(), nullptr, nullptr, FALSE, 0, nullptr,
                          folder.empty() ? nullptr : folder.c_str(), &startup, &process))
        throw std::runtime_error("cannot start the probe: " + shell::windows::last_error_text());
    UniqueHandle thread(process.hThread);
    UniqueHandle child(process.hProcess);
    // If the wait runs out, the child is killed with exit code 99 and no code is returned.
    if (::WaitForSingleObject(child.get(), static_cast<DWORD>(timeout.count())) != WAIT_OBJECT_0) {
        ::TerminateProcess(child.get(), 99);
        return std::nullopt;
    }
    DWORD code = 0;
    ::GetExitCodeProcess(child.get(), &code);
    return code;
}

TempFolder::TempFolder() {
    // The process id and a process-wide counter keep folders apart, both between objects in this
    // process and between processes.
    static std::atomic<int> count = 0;
    wchar_t temp[MAX_PATH + 1];
    // GetTempPathW returns the length without the terminator, and the path ends in a backslash, so
    // the name is appended directly. A result of zero means failure.
    const DWORD length = ::GetTempPathW(MAX_PATH + 1, temp);
    if (length == 0) throw std::runtime_error("no temporary folder");
    std::wstring folder = std::wstring(temp, length) + L"glimra si " + std::to_wstring(::GetCurrentProcessId()) +
                          L"-" + std::to_wstring(++count) + L" \u00fcber \u65e5\u672c \U0001F3AE";
    // Creation fails when the folder already exists, so a clash is reported instead of reusing the
    // folder.
    if (!::CreateDirectoryW(folder.c_str(), nullptr))
        throw std::runtime_error("cannot create " + to_utf8(folder) + ": " + shell::windows::last_error_text());
    path_ = to_utf8(folder);
}

TempFolder::~TempFolder() {
    const std::wstring folder = to_wide(path_);
    WIN32_FIND_DATAW found;
    // Deletes only the files directly inside. If anything else remains, RemoveDirectoryW fails and
    // that failure is ignored.
    HANDLE search = ::FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
                ::DeleteFileW((folder + L"\\" + found.cFileName).c_str());
        } while (::FindNextFileW(search, &found));
        ::FindClose(search);
    }
    ::RemoveDirectoryW(folder.c_str());
}

DeafWindow::DeafWindow(const std::string& identifier)
    : release_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
    std::promise<void> created;
    auto ready = created.get_future();
    // The thread registers a class that only uses DefWindowProcW and creates a zero-sized popup
    // with the guard's class and title. It then blocks on the event without pumping messages, so
    // sends to this window get no answer.
    thread_ = std::thread([this, names = shell::windows::instance_names(identifier), &created] {
        WNDCLASSEXW window_class{};
        window_class.cbSize = sizeof window_class;
        window_class.lpfnWndProc = ::DefWindowProcW;
        window_class.hInstance = ::GetModuleHandleW(nullptr);
        window_class.lpszClassName = names.window_class.c_str();
        ::RegisterClassExW(&window_class);
        HWND window = ::CreateWindowExW(0, names.window_class.c_str(), names.window_title.c_str(), WS_POPUP, 0, 0, 0,
                                        0, nullptr, nullptr, window_class.hInstance, nullptr);
        // Tells the constructor only after the window exists, so a start that follows can find it.
        created.set_value();
        ::WaitForSingleObject(release_.get(), INFINITE);
        ::DestroyWindow(window);
        ::UnregisterClassW(names.window_class.c_str(), window_class.hInstance);
    });
    // The constructor returns only once the window is in place.
    ready.wait();
}

DeafWindow::~DeafWindow() {
    ::SetEvent(release_.get());
    // Setting the event lets the thread destroy its window and unregister the class before join
    // returns.
    thread_.join();
}

}  // namespace wsi_test
