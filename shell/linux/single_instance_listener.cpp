/*
 * Serves the first instance's listening side. start_listener binds a Unix stream socket and starts
 * a polling thread, then wraps the lock, socket, wake descriptor and thread in a
 * SingleInstanceService; its State tears these down in a fixed order. On that thread, Listener
 * accepts only peers with the same effective uid. It reads each peer's header and payload without
 * blocking, under a per-peer deadline, then posts the decoded signal to the UI thread and answers
 * with one byte. The loop ends only when the wake descriptor becomes readable.
 */
#include "single_instance_listener.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>
#include <vector>

#include "single_instance_wire.h"

namespace shell {

using single_instance_detail::Clock;
using single_instance_detail::UniqueFd;

struct SingleInstanceService::State {
    UniqueFd lock;
    UniqueFd listener;
    UniqueFd wake;
    std::string socket_path;  // set once bound, so only our own socket is removed
    std::thread thread;

    // The thread is woken through the eventfd and joined before the listening socket is closed,
    // because the Listener polls that descriptor without owning it. A thread that was never
    // started, as after a failed start, is neither woken nor joined.
    ~State() {
        if (thread.joinable()) {
            std::uint64_t one = 1;
            [[maybe_unused]] auto written = ::write(wake.get(), &one, sizeof one);
            thread.join();
        }
        listener.reset();
        // Before the lock goes: once it is free, the socket path may be a new holder's.
        if (!socket_path.empty()) ::unlink(socket_path.c_str());
        lock.reset();
    }
};

SingleInstanceService::SingleInstanceService(std::unique_ptr<State> state) : state_(std::move(state)) {}
// This is defined here, where State is complete, because the unique_ptr needs the full type in
// order to delete it.
SingleInstanceService::~SingleInstanceService() = default;

namespace single_instance_detail {
namespace {

// One connection being read. bytes first holds just the header; once the header is parsed, it
// grows to header plus payload. filled counts the bytes received so far.
struct Peer {
    UniqueFd fd;
    std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(kHeaderSize);
    std::size_t filled = 0;
    bool have_header = false;
    Clock::time_point deadline;
};

enum class ReadState { More, Complete, Drop };

ReadState read_some(Peer& peer) {
    while (true) {
        // A full buffer holds either the whole message or just the header. With a payload length
        // of 0, the resize keeps the size at kHeaderSize, so the next pass returns Complete at
        // once.
        if (peer.filled == peer.bytes.size()) {
            if (peer.have_header) return ReadState::Complete;
            auto header = read_header(std::span<const std::uint8_t, kHeaderSize>(peer.bytes.data(), kHeaderSize));
            if (header.length > kMaxPayload) return ReadState::Drop;
            peer.have_header = true;
            peer.bytes.resize(kHeaderSize + header.length);
            continue;
        }
        auto got = ::recv(peer.fd.get(), peer.bytes.data() + peer.filled, peer.bytes.size() - peer.filled, 0);
        if (got > 0) {
            peer.filled += static_cast<std::size_t>(got);
        } else if (got == 0) {
            return ReadState::Drop;  // ended before the whole message
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            // No data is left for now; poll brings the peer back when it is readable again.
            return ReadState::More;
        } else if (errno != EINTR) {
            return ReadState::Drop;
        }
    }
}

class Listener {
public:
    Listener(int listen_fd, int wake_fd, std::function<void(InstanceSignal)> on_signal, PostToUi post_to_ui)
        : listen_fd_(listen_fd), wake_fd_(wake_fd), uid_(::geteuid()),
          on_signal_(std::move(on_signal)), post_to_ui_(std::move(post_to_ui)) {}

    void run() {
        std::vector<pollfd> fds;
        while (true) {
            // With every slot taken, new peers wait in the queue until a slot frees.
            short accepting = peers_.size() < kMaxPeers ? POLLIN : 0;
            // When the slots are full, the listening descriptor stays in the array with no events,
            // so peers always sit from index 2 on in peer order.
            fds.assign({{wake_fd_, POLLIN, 0}, {listen_fd_, accepting, 0}});
            // With no peer open, -1 waits without limit. Otherwise the nearest peer deadline
            // bounds the wait, and poll_timeout_until caps it at 60 seconds.
            int timeout = -1;
            for (const auto& peer : peers_) {
                fds.push_back({peer.fd.get(), POLLIN, 0});
                int left = poll_timeout_until(peer.deadline);
                timeout = timeout < 0 ? left : std::min(timeout, left);
            }
            if (::poll(fds.data(), fds.size(), timeout) < 0) {
                // A short sleep after a real error keeps the loop from spinning.
                if (errno != EINTR) std::this_thread::sleep_for(std::chrono::milliseconds(20));
                continue;
            }
            if (fds[0].revents != 0) return;
            // Peers are served before new ones are accepted. events has one entry per peer as the
            // array was built, and accepting first would add peers that have no entry.
            serve_peers(std::span(fds).subspan(2));
            if (fds[1].revents & POLLIN) accept_peers();
        }
    }

private:
    void serve_peers(std::span<const pollfd> events) {
        auto now = Clock::now();
        for (std::size_t i = 0; i < peers_.size(); ++i) {
            auto& peer = peers_[i];
            bool done = false;
            if (events[i].revents != 0) {
                switch (read_some(peer)) {
                    case ReadState::More: break;
                    case ReadState::Complete: answer(peer); done = true; break;
                    case ReadState::Drop: done = true; break;
                }
            }
            // A peer that is still unfinished at its deadline is closed even without new data.
            // Closed peers are erased only after the loop, so indices keep matching events.
            if (done || now >= peer.deadline) peer.fd.reset();
        }
        std::erase_if(peers_, [](const Peer& peer) { return !peer.fd; });
    }

    void answer(Peer& peer) {
        auto header = read_header(std::span<const std::uint8_t, kHeaderSize>(peer.bytes.data(), kHeaderSize));
        auto payload = std::span<const std::uint8_t>(peer.bytes).subspan(kHeaderSize);
        if (auto signal = decode_instance_signal(header.tag, payload)) {
            // When the loop has ended the signal has nowhere to go; the sender is answered all the same.
            post_to_ui_([on_signal = on_signal_, signal = std::move(*signal)]() mutable {
                on_signal(std::move(signal));
            });
        }
        ::send(peer.fd.get(), &kAnswer, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    }

    void accept_peers() {
        // The descriptor is nonblocking, so accepting goes on until the slots are full or the
        // queue is empty.
        while (peers_.size() < kMaxPeers) {
            int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0) {
                if (errno == EINTR || errno == ECONNABORTED) continue;
                // Out of descriptors or memory: wait a little rather than spin on a ready socket.
                if (errno != EAGAIN && errno != EWOULDBLOCK)
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                return;
            }
            // The descriptor is owned first, so the continue below closes a peer of another user
            // or one whose credentials cannot be read.
            UniqueFd peer(fd);
            ucred cred{};
            socklen_t size = sizeof cred;
            if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &size) != 0 || cred.uid != uid_) continue;
            peers_.push_back(Peer{std::move(peer), std::vector<std::uint8_t>(kHeaderSize), 0, false,
                                  Clock::now() + kPeerReadTimeout});
        }
    }

    int listen_fd_;
    int wake_fd_;
    uid_t uid_;
    std::function<void(InstanceSignal)> on_signal_;
    PostToUi post_to_ui_;
    std::vector<Peer> peers_;
};

std::string failure(const std::string& what, const std::string& path) {
    return "cannot " + what + " " + path + ": " + std::strerror(errno);
}

}  // namespace

std::expected<std::unique_ptr<SingleInstanceService>, std::string> start_listener(
    UniqueFd lock, const std::string& socket_path, std::function<void(InstanceSignal)> on_signal,
    PostToUi post_to_ui) {
    auto state = std::make_unique<SingleInstanceService::State>();
    // The lock moves into State first, so every early return below releases it through State's
    // destructor.
    state->lock = std::move(lock);

    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path needs one more byte for its terminating NUL, which the memcpy copies as well.
    if (socket_path.size() >= sizeof address.sun_path)
        return std::unexpected("the socket address " + socket_path + " is too long");
    std::memcpy(address.sun_path, socket_path.c_str(), socket_path.size() + 1);

    state->listener.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!state->listener) return std::unexpected(failure("create a socket for", socket_path));
    if (::bind(state->listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return std::unexpected(failure("bind", socket_path));
    // The path is recorded only after bind succeeds, so a failed bind never leads to unlinking an
    // entry that is not ours.
    state->socket_path = socket_path;
    if (::chmod(socket_path.c_str(), 0600) != 0) return std::unexpected(failure("set the mode of", socket_path));
    if (::listen(state->listener.get(), kListenQueue) != 0)
        return std::unexpected(failure("listen on", socket_path));

    state->wake.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!state->wake) return std::unexpected(std::string("cannot create an event descriptor: ") + std::strerror(errno));

    try {
        // The Listener gets raw descriptors owned by State, and State joins the thread before
        // closing them. If the thread cannot start, State is destroyed without a join, and the
        // socket and lock are released.
        state->thread = std::thread(
            [listener = Listener(state->listener.get(), state->wake.get(), std::move(on_signal),
                                 std::move(post_to_ui))]() mutable { listener.run(); });
    } catch (const std::system_error& error) {
        return std::unexpected(std::string("cannot start the single-instance listener: ") + error.what());
    }
    return std::make_unique<SingleInstanceService>(std::move(state));
}

}  // namespace single_instance_detail
}  // namespace shell
