#pragma once
#include <windows.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "shell/platform/single_instance.h"
#include "signal_receiver.h"

namespace wsi_test {

using namespace std::chrono_literals;

struct HandleCloser {
    void operator()(HANDLE handle) const { ::CloseHandle(handle); }
};
using UniqueHandle = std::unique_ptr<void, HandleCloser>;

using si_test::Received;
using si_test::time_of;
using si_test::UiQueue;

// Names of this test's own, so that tests running at once in one Wine session never meet.
std::string test_identifier();

// The probe program beside this test program, and a run of it to its end.
std::string probe_path();
// The probe's exit code, or none when it did not end in time (it is then killed).
std::optional<DWORD> run_probe(const std::vector<std::string>& arguments, const std::string& working_folder = {},
                               std::chrono::milliseconds timeout = 20s);

// A fresh folder under the temporary folder whose name holds spaces and non-ASCII text;
// removed again with the object.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// A window of the guard's class and title on a thread that never reads its messages.
class DeafWindow {
public:
    explicit DeafWindow(const std::string& identifier);
    ~DeafWindow();
    DeafWindow(const DeafWindow&) = delete;
    DeafWindow& operator=(const DeafWindow&) = delete;

private:
    UniqueHandle release_;
    std::thread thread_;
};


}  // namespace wsi_test
