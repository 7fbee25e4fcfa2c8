/*
 * Starts a given program with given arguments as a process detached from this console and in its
 * own process group, then lets it run without waiting. own_arguments supplies this process's own
 * split command line for such a restart.
 */
#include "shell/platform/program_restart.h"

#include <windows.h>

#include "program_restart_command_line.h"
#include "single_instance_process.h"
#include "wide_text.h"

namespace shell {

std::vector<std::string> own_arguments() { return windows::current_command_line(); }

std::expected<void, std::string> start_detached(const std::string& program, const std::vector<std::string>& arguments) {
    if (program.find('\0') != std::string::npos)
        return std::unexpected(std::string("cannot start a program whose path holds a NUL character"));
    // With no arguments, the program path alone becomes the command line, so the started process
    // still sees its path as its first argument.
    auto line = windows::command_line_for(arguments.empty() ? std::vector<std::string>{program} : arguments);
    if (!line) return std::unexpected("cannot start " + program + ": " + line.error());

    // The program is named apart from the command line, so no search and no splitting of
    // the path decide what runs.
    const std::wstring application = windows::to_wide(program);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // CreateProcessW may write into the command-line buffer, so it gets the mutable data of line.
    if (!::CreateProcessW(application.c_str(), line->data(), nullptr, nullptr, FALSE,
                          DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP, nullptr, nullptr, &startup, &process))
        return std::unexpected("cannot start " + program + ": " + windows::last_error_text());
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    return {};
}

}  // namespace shell
