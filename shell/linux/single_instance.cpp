#include "shell/platform/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "single_instance_fd.h"
#include "single_instance_listener.h"
#include "single_instance_paths.h"
#include "single_instance_process.h"
#include "single_instance_sender.h"
#include "single_instance_wire.h"

namespace shell {

using namespace single_instance_detail;

namespace {

enum class LockState { Taken, Held };

std::expected<LockState, std::string> take_lock(UniqueFd& lock, const std::string& path) {
    lock.reset(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!lock) return std::unexpected("cannot open " + path + ": " + std::strerror(errno));
    struct stat info {};
    if (::fstat(lock.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid())
        return std::unexpected(path + " is not a lock file of this user");
    int result = 0;
    do {
        result = ::flock(lock.get(), LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result == 0) return LockState::Held;
    if (errno == EWOULDBLOCK) return LockState::Taken;
    return std::unexpected("cannot lock " + path + ": " + std::strerror(errno));
}

std::vector<std::uint8_t> signal_message() {
    auto payload = encode_signal_within(current_working_folder(), current_command_line(), kMaxPayload);
    auto header = write_header({kSignalTag, static_cast<std::uint32_t>(payload.size())});
    std::vector<std::uint8_t> message(header.size() + payload.size());
    std::copy(payload.begin(), payload.end(), std::copy(header.begin(), header.end(), message.begin()));
    return message;
}

}  // namespace

std::expected<SingleInstanceStart, std::string> start_single_instance(
    const std::string& identifier, std::function<void(InstanceSignal)> on_signal, PostToUi post_to_ui,
    std::chrono::milliseconds send_timeout) {
    if (!on_signal || !post_to_ui)
        return std::unexpected(std::string("the single-instance service needs a callback and a way to the UI thread"));
    auto deadline = Clock::now() + send_timeout;
    if (auto named = check_identifier(identifier); !named) return std::unexpected(named.error());
    auto paths = instance_paths(identifier);
    if (!paths) {
        // Another user can keep every shared place from us; that must not keep us from starting.
        std::fprintf(stderr,
                     "single instance: no private runtime folder (%s); "
                     "running without the single-instance service\n",
                     paths.error().c_str());
        return SingleInstanceStart{InstanceRole::Unguarded, nullptr};
    }

    UniqueFd lock;
    auto state = take_lock(lock, paths->lock);
    if (!state) return std::unexpected(state.error());
    if (*state == LockState::Held) {
        auto service = start_listener(std::move(lock), paths->socket, std::move(on_signal), std::move(post_to_ui));
        if (!service) return std::unexpected(service.error());
        return SingleInstanceStart{InstanceRole::First, std::move(*service)};
    }
    lock.reset();

    switch (send_signal(paths->socket, signal_message(), deadline, ::geteuid())) {
        case SendOutcome::NoListener:
            // The holder is still starting or already ending: run on, unreachable by later starts.
            return SingleInstanceStart{InstanceRole::Further, nullptr};
        case SendOutcome::ForeignListener:
            return std::unexpected(paths->socket + " is served by another user");
        case SendOutcome::Answered:
        case SendOutcome::NotAnswered:
            break;
    }
    return SingleInstanceStart{InstanceRole::Signalled, nullptr};
}

}  // namespace shell
