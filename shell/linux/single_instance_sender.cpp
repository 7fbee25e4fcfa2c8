/*
 * Sends one message to a running instance over a Unix stream socket and reports how the exchange
 * ended, all within one deadline. send_signal builds the address, and connect_before opens a
 * nonblocking socket and retries a busy listener. The listener's user is then checked, send_all
 * writes the message, and answered waits for the one-byte reply. Every wait goes through wait_for,
 * which polls against that same deadline.
 */
#include "single_instance_sender.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cerrno>
#include <cstring>
#include <thread>

namespace shell::single_instance_detail {
namespace {

enum class Wait { Ready, TimedOut };

// Ready also covers a poll failure other than EINTR, so the caller's next socket call meets that
// error and reports it. A zero return while time remains polls again.
Wait wait_for(int fd, short events, Clock::time_point deadline) {
    while (true) {
        pollfd entry{fd, events, 0};
        int ready = ::poll(&entry, 1, poll_timeout_until(deadline));
        if (ready > 0) return Wait::Ready;
        if (ready < 0 && errno != EINTR) return Wait::Ready;  // let the next call report the error
        if (ready == 0 && Clock::now() >= deadline) return Wait::TimedOut;
    }
}

enum class Connect { Connected, NoListener, TimedOut };

// A listener whose queue is full refuses with EAGAIN until it catches up; that still counts
// as a running instance, so retry until the deadline.
Connect connect_before(UniqueFd& fd, const sockaddr_un& address, Clock::time_point deadline) {
    while (true) {
        // Each try opens a new socket, and failing to make one counts as no listener.
        fd.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        if (!fd) return Connect::NoListener;
        if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
            return Connect::Connected;
        int error = errno;
        if (error == EINPROGRESS) {
            if (wait_for(fd.get(), POLLOUT, deadline) == Wait::TimedOut) return Connect::TimedOut;
            socklen_t size = sizeof error;
            // Once the socket is writable, SO_ERROR holds the outcome of the nonblocking connect.
            // A nonzero error falls through to the EAGAIN and EINTR test below.
            if (::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &size) != 0) return Connect::NoListener;
            if (error == 0) return Connect::Connected;
        }
        if (error != EAGAIN && error != EINTR) return Connect::NoListener;
        if (Clock::now() >= deadline) return Connect::TimedOut;
        // Waits 10 ms between tries, or less when the deadline is nearer, so the loop never sleeps
        // past it.
        std::this_thread::sleep_for(std::min<Clock::duration>(std::chrono::milliseconds(10), deadline - Clock::now()));
    }
}

bool send_all(int fd, std::span<const std::uint8_t> bytes, Clock::time_point deadline) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // MSG_NOSIGNAL means a listener that closed early yields an error here rather than
        // SIGPIPE.
        auto n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (wait_for(fd, POLLOUT, deadline) == Wait::TimedOut) return false;
        } else if (!(n < 0 && errno == EINTR)) {
            return false;
        }
    }
    return true;
}

bool answered(int fd, Clock::time_point deadline) {
    while (true) {
        std::uint8_t byte = 0;
        auto n = ::recv(fd, &byte, 1, 0);
        if (n == 1) return true;
        // The connection closed without the answer byte, so the listener gave no confirmation.
        if (n == 0) return false;
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
        if (wait_for(fd, POLLIN, deadline) == Wait::TimedOut) return false;
    }
}

}  // namespace

SendOutcome send_signal(const std::string& socket_path, std::span<const std::uint8_t> message,
                        Clock::time_point deadline, uid_t uid) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // A path of sizeof sun_path bytes or more is refused, since the terminating NUL copied below
    // would not fit.
    if (socket_path.size() >= sizeof address.sun_path) return SendOutcome::NoListener;
    std::memcpy(address.sun_path, socket_path.c_str(), socket_path.size() + 1);

    UniqueFd fd;
    switch (connect_before(fd, address, deadline)) {
        case Connect::NoListener: return SendOutcome::NoListener;
        // A listener that exists but did not accept in time is reported as not answering rather
        // than absent.
        case Connect::TimedOut: return SendOutcome::NotAnswered;
        case Connect::Connected: break;
    }
    // The command line goes to our own user only.
    ucred cred{};
    socklen_t size = sizeof cred;
    if (::getsockopt(fd.get(), SOL_SOCKET, SO_PEERCRED, &cred, &size) != 0) return SendOutcome::NotAnswered;
    // A mismatch returns before any byte of the message is sent.
    if (cred.uid != uid) return SendOutcome::ForeignListener;

    if (!send_all(fd.get(), message, deadline)) return SendOutcome::NotAnswered;
    return answered(fd.get(), deadline) ? SendOutcome::Answered : SendOutcome::NotAnswered;
}

}  // namespace shell::single_instance_detail
