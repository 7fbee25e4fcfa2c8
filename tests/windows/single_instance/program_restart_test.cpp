/*
 * Tests command-line building and detached program starts on Windows. Lines built by
 * command_line_for are split again with CommandLineToArgvW, the system's own parser, and must give
 * back exactly the arguments they came from, including quotes, backslash runs, empty and non-ASCII
 * arguments. Inputs that no line can carry, such as a quote in the program path or an embedded
 * NUL, must be refused. The detached-start test runs the probe in record mode and reads back the
 * file it writes, decoded as an instance signal, to check its arguments and that an inheritable
 * event handle did not reach it.
 */
#include <windows.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "program_restart_command_line.h"
#include "shell/platform/program_restart.h"
#include "shell/platform/single_instance.h"
#include "single_instance_test_support.h"
#include "wide_text.h"

namespace {

using namespace wsi_test;
using shell::windows::command_line_for;
using shell::windows::to_utf8;
using shell::windows::to_wide;

// Splits a line as the system does, converts each wide argument to UTF-8, and hands the array that
// CommandLineToArgvW allocated back with LocalFree.
std::vector<std::string> split_back(const std::wstring& line) {
    int count = 0;
    LPWSTR* split = ::CommandLineToArgvW(line.c_str(), &count);
    std::vector<std::string> arguments;
    for (int i = 0; i < count; ++i) arguments.push_back(to_utf8(split[i]));
    ::LocalFree(split);
    return arguments;
}

TEST(CommandLine, SplitsBackIntoExactlyTheArguments) {
    const std::string program = "C:\\Program Files\\Glimra \u00fc\\glimra.exe";
    const std::vector<std::vector<std::string>> cases = {
        {program},
        {program, "plain", "two words", "", "tab\there", "new\nline"},
        {program, "\"", "\"\"", "a\"b", "\"quoted\"", "x\" \"y"},
        {program, "\\", "\\\\", "a\\b", "a\\\\b", "ends\\", "ends\\\\", "C:\\dir with space\\"},
        {program, "\\\"", "a\\\"b", "a\\\\\"b", "\\\\\"\\\\"},
        {program, "\u00e9t\u00e9", "\u65e5\u672c\u8a9e", "\U0001F3AE game", "--flag=\"v a l\""},
        {"C:\\plain.exe", "-", "--", "^&|<>%PATH%"},
    };
    for (const auto& arguments : cases) {
        auto line = command_line_for(arguments);
        ASSERT_TRUE(line) << line.error();
        EXPECT_EQ(split_back(*line), arguments) << to_utf8(*line);
    }
}

TEST(CommandLine, WhatNoCommandLineCanCarryIsRefused) {
    // A quote in the program path cannot be wrapped in quotes, and a NUL would end the line early,
    // so both must come back as errors instead of lines.
    EXPECT_FALSE(command_line_for({"C:\\a\"b.exe", "x"}));
    EXPECT_FALSE(command_line_for({"C:\\a.exe", std::string("x\0y", 3)}));
    // start_detached must report failure for a program path holding a NUL.
    EXPECT_FALSE(shell::start_detached(std::string("C:\\a\0.exe", 9), {}));
}

TEST(ProgramRestart, OwnArgumentsStartWithThisProgram) {
    auto arguments = shell::own_arguments();
    ASSERT_FALSE(arguments.empty());
    // The first own argument is the running program's path, so it ends with the test program's
    // file name.
    EXPECT_TRUE(arguments.front().ends_with("windows_single_instance_tests.exe")) << arguments.front();
}

TEST(ProgramRestart, DetachedStartGetsExactlyItsArgumentsAndNoInheritedHandles) {
    TempFolder folder;
    const std::string record = folder.path() + "\\arguments \u00fc.bin";
    // An event any child would see as open if handles were passed on.
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    UniqueHandle event(::CreateEventW(&inheritable, TRUE, TRUE, nullptr));
    ASSERT_NE(event, nullptr);
    // The handle value travels as hexadecimal text. The probe parses it back in base 16 and checks
    // whether that value names a signalled event in its own process.
    char handle[32];
    std::snprintf(handle, sizeof handle, "%llx", static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(event.get())));

    const std::vector<std::string> arguments{
        probe_path(), "record", record, handle, "two words", "", "a\"b", "ends\\", "\\\\\"x", "\u65e5\u672c \U0001F3AE"};
    auto started = shell::start_detached(probe_path(), arguments);
    ASSERT_TRUE(started) << started.error();

    // The probe writes its record aside and then renames it, so once the file exists it is whole.
    // The loop polls every 20 ms for up to 20 seconds.
    const std::wstring file = to_wide(record);
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (::GetFileAttributesW(file.c_str()) == INVALID_FILE_ATTRIBUTES && std::chrono::steady_clock::now() < until)
        ::Sleep(20);
    std::ifstream in(std::filesystem::path(file), std::ios::binary);
    ASSERT_TRUE(in) << "the probe wrote nothing";
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto seen = shell::decode_instance_signal(shell::kSignalTag, bytes);
    ASSERT_TRUE(seen);
    // The probe puts "clean" where a folder would go when the handle value did not name an open,
    // signalled event on its side.
    EXPECT_EQ(seen->working_folder, "clean");
    EXPECT_EQ(seen->arguments, arguments);
}

TEST(ProgramRestart, MissingProgramIsAnErrorValue) {
    const std::string missing = "C:\\no such folder\\nothing.exe";
    auto started = shell::start_detached(missing, {missing, "x"});
    ASSERT_FALSE(started);
    // The error text must name the missing program's path.
    EXPECT_NE(started.error().find(missing), std::string::npos) << started.error();
}

}  // namespace
