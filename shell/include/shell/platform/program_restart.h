#pragma once
// Starting the program file again, as a process of its own that outlives this one.
#include <expected>
#include <string>
#include <vector>

namespace shell {

// The arguments this process was started with, the program path first.
std::vector<std::string> own_arguments();

// Starts `program` with `arguments` (argv[0] first) in a new session, with none of this
// process's descriptors but the standard three.
std::expected<void, std::string> start_detached(const std::string& program, const std::vector<std::string>& arguments);

// A program this process started and watches until it is known to run well: its child, the
// leader of a session of its own. Left alone, it outlives this process.
class WatchedProgram {
public:
    explicit WatchedProgram(long id) : id_(id) {}
    // It has ended (and is reaped).
    bool ended();
    // Ends it and what it started in its session, and waits for it.
    void stop();

private:
    long id_;
    bool ended_ = false;
};

// Starts `program` with `arguments` (argv[0] first) as a watched child with none of this
// process's descriptors but the standard three.
std::expected<WatchedProgram, std::string> start_watched(const std::string& program,
                                                         const std::vector<std::string>& arguments);

// Runs `program` with `arguments` in this process's place; returns only when that failed.
std::expected<void, std::string> run_in_place(const std::string& program, const std::vector<std::string>& arguments);

}  // namespace shell
