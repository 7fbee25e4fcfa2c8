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

// Every failure here is the folder's: something else is where the lock goes (a folder, a
// link, another user's file), or its file system takes no locks.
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

// A holder removes whatever a dead holder left where the socket goes, but not a folder.
std::expected<void, std::string> check_socket_place(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        if (errno == ENOENT) return {};
        return std::unexpected("cannot inspect " + path + ": " + std::strerror(errno));
    }
    if (S_ISDIR(info.st_mode)) return std::unexpected(path + " is a folder");
    return {};
}

// Why the guard could not be set up in one folder.
struct GuardFailure {
    bool odd_entry;  // something where the lock or the socket goes: another folder may serve
    std::string text;
};

std::expected<SingleInstanceStart, GuardFailure> start_in(const InstancePaths& paths,
                                                          const std::function<void(InstanceSignal)>& on_signal,
                                                          const PostToUi& post_to_ui, Clock::time_point deadline) {
    auto odd = [](std::string text) { return std::unexpected(GuardFailure{true, std::move(text)}); };
    // Checked before the lock is taken, so that no start holds it here even for a moment and
    // every start passes this folder over alike.
    if (auto free = check_socket_place(paths.socket); !free) return odd(free.error());
    UniqueFd lock;
    auto state = take_lock(lock, paths.lock);
    if (!state) return odd(state.error());
    if (*state == LockState::Held) {
        // We hold the lock, so a socket left here belongs to a holder that has died. Should
        // it not go (a folder made since the check), the lock is let go with this folder.
        if (::unlink(paths.socket.c_str()) != 0 && errno != ENOENT)
            return odd("cannot remove " + paths.socket + ": " + std::strerror(errno));
        auto service = start_listener(std::move(lock), paths.socket, on_signal, post_to_ui);
        if (!service) return std::unexpected(GuardFailure{false, service.error()});
        return SingleInstanceStart{InstanceRole::First, std::move(*service)};
    }
    lock.reset();

    switch (send_signal(paths.socket, signal_message(), deadline, ::geteuid())) {
        case SendOutcome::NoListener:
            // The holder is still starting or already ending: run on, unreachable by later starts.
            return SingleInstanceStart{InstanceRole::Further, nullptr};
        case SendOutcome::ForeignListener:
            return std::unexpected(GuardFailure{false, paths.socket + " is served by another user"});
        case SendOutcome::Answered:
        case SendOutcome::NotAnswered:
            break;
    }
    return SingleInstanceStart{InstanceRole::Signalled, nullptr};
}

}  // namespace

std::expected<SingleInstanceStart, std::string> start_single_instance(
    const std::string& identifier, std::function<void(InstanceSignal)> on_signal, PostToUi post_to_ui,
    std::chrono::milliseconds send_timeout) {
    if (!on_signal || !post_to_ui)
        return std::unexpected(std::string("the single-instance service needs a callback and a way to the UI thread"));
    auto deadline = Clock::now() + send_timeout;
    if (auto named = check_identifier(identifier); !named) return std::unexpected(named.error());

    RuntimeFolderOrder order(runtime_folder_places(), identifier, ::geteuid());
    while (auto folder = order.next()) {
        auto started = start_in(paths_in(*folder, identifier), on_signal, post_to_ui, deadline);
        if (started) return std::move(*started);
        if (!started.error().odd_entry) return std::unexpected(started.error().text);
        order.pass_over(started.error().text);
    }
    // Another user can keep every shared place from us, and a stray entry can spoil every
    // place of our own; neither may keep us from starting.
    std::fprintf(stderr,
                 "single instance: no usable runtime folder (%s); "
                 "running without the single-instance service\n",
                 order.reasons().c_str());
    return SingleInstanceStart{InstanceRole::Unguarded, nullptr};
}

}  // namespace shell
