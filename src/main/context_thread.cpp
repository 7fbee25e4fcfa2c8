/*
 * Runs a context-making function on a new pthread with an explicit stack size, joins it, and
 * returns the context it stored. Otherwise it returns why no thread or no context resulted. The
 * job lives on the caller's stack, and the join keeps it valid while the thread uses it.
 */
#include "main/context_thread.h"

#include <pthread.h>

#include <cstring>
#include <optional>

namespace glimra {
namespace {

struct Job {
    std::function<shell::AppContext()> make;
    std::optional<shell::AppContext> result;
};

void* run_job(void* raw) {
    auto* job = static_cast<Job*>(raw);
    job->result = job->make();
    return nullptr;
}

}  // namespace

std::expected<shell::AppContext, std::string> make_context_on_thread(std::function<shell::AppContext()> make) {
    Job job{std::move(make), std::nullopt};
    pthread_attr_t attributes;
    if (int error = pthread_attr_init(&attributes)) return std::unexpected(std::string(std::strerror(error)));
    int error = pthread_attr_setstacksize(&attributes, kContextStackSize);
    pthread_t thread;
    if (!error) error = pthread_create(&thread, &attributes, run_job, &job);
    pthread_attr_destroy(&attributes);
    if (error) return std::unexpected("context thread: " + std::string(std::strerror(error)));
    // The join makes the thread's write to job.result visible here before it is read.
    pthread_join(thread, nullptr);
    if (!job.result) return std::unexpected(std::string("context thread made no context"));
    return std::move(*job.result);
}

}  // namespace glimra
