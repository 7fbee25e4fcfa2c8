/*
 * Both endings print the report as one flushed line on stderr, because _exit skips exit's flushing
 * and abort need not flush.
 */
#include "main/fatal.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace glimra {
namespace {

void report_line(std::string_view report) {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(report.size()), report.data());
    std::fflush(stderr);
}

}  // namespace

void fatal(std::string_view report) {
    report_line(report);
    std::abort();
}

void fail_start(std::string_view report) {
    report_line(report);
    ::_exit(1);
}

}  // namespace glimra
