/*
 * Tests opening a library at run time and binding its exports to typed function pointers, with
 * kernel32.dll as a library every process has loaded. Failures come back as error values whose
 * text names the library or the function. Also checks that the program folder and name join into
 * the program file path.
 */
#include "shell/platform/loaded_library.h"
#include "shell/platform/program_file.h"

#include <windows.h>

#include <gtest/gtest.h>

namespace {

TEST(LoadedLibrary, BindsTheFunctionsOfASystemLibrary) {
    auto kernel = shell::LoadedLibrary::open("kernel32.dll");
    ASSERT_TRUE(kernel) << kernel.error();
    DWORD(WINAPI * current_process_id)() = nullptr;
    // The pointer starts null and is called right after, so a successful bind must write the
    // export's address into it.
    ASSERT_TRUE(kernel->bind(current_process_id, "GetCurrentProcessId"));
    EXPECT_EQ(current_process_id(), ::GetCurrentProcessId());
}

TEST(LoadedLibrary, MissingLibraryOrFunctionIsAnErrorValue) {
    auto missing = shell::LoadedLibrary::open("no-such-library-here.dll");
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().find("no-such-library-here.dll"), std::string::npos);

    auto kernel = shell::LoadedLibrary::open("kernel32.dll");
    ASSERT_TRUE(kernel);
    void (*nothing)() = nullptr;
    auto bound = kernel->bind(nothing, "NoSuchFunctionAnywhere");
    ASSERT_FALSE(bound);
    EXPECT_EQ(bound.error(), "kernel32.dll has no NoSuchFunctionAnywhere");
    // A failed bind leaves the pointer as it was, here still null.
    EXPECT_EQ(nothing, nullptr);
}

TEST(ProgramFile, NamesThisTestProgram) {
    EXPECT_EQ(shell::program_name(), "windows_platform_tests.exe");
    EXPECT_EQ(shell::program_folder() + "\\" + shell::program_name(), shell::program_file());
}

}  // namespace
