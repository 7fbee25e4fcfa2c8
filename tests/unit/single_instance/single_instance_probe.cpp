// Usage: single_instance_probe <identifier> <send-timeout-ms> [more arguments...]
// Prints "first", "further", "signalled", "unguarded" or "error: <text>". As the first instance it
// holds on until its standard input closes; signals sent to it are answered and dropped.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "shell/platform/single_instance.h"

int main(int argc, char** argv) {
    if (argc < 3) return 64;
    auto start = shell::start_single_instance(
        argv[1], [](shell::InstanceSignal) {}, [](std::function<void()>) { return false; },
        std::chrono::milliseconds(std::stoi(argv[2])));
    if (!start) {
        std::printf("error: %s\n", start.error().c_str());
        return 2;
    }
    switch (start->role) {
        case shell::InstanceRole::First: {
            std::puts("first");
            std::fflush(stdout);
            char byte;
            while (::read(0, &byte, 1) > 0) {
            }
            return 0;
        }
        case shell::InstanceRole::Further: std::puts("further"); return 0;
        case shell::InstanceRole::Signalled: std::puts("signalled"); return 0;
        case shell::InstanceRole::Unguarded: std::puts("unguarded"); return 0;
    }
    return 1;
}
