#pragma once
// Running a program's check of its own tree (shell/platform/tree_check.h) in a child process.
#include <chrono>
#include <expected>
#include <filesystem>
#include <string>

namespace shell {

// Succeeds when `program` ran its check and ended with 0 within `limit`, with the version it
// carries: the first line it wrote to its standard output. Otherwise the error names how it
// ended and the first line it wrote to its standard error. A check that runs longer is killed.
// In every case, everything the check started, in a session of its own or not, has ended when
// this returns: the check runs under a keeper process that is a child subreaper.
std::expected<std::string, std::string> run_tree_check(const std::filesystem::path& program,
                                                std::chrono::milliseconds limit = std::chrono::seconds(30));

}  // namespace shell
