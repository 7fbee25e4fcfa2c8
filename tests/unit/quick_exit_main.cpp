// The test entry for programs that run the whole host: its update task may still be on a
// worker when the tests end, so the process leaves as the program does, without static
// destructors under that thread.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    std::fflush(nullptr);
    ::_exit(result);
}
