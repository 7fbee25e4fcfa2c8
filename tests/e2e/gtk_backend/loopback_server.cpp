/*
 * Serves fixed HTTP responses on a loopback port that the kernel picks, from a background thread,
 * one connection at a time. add and challenge fill files_ and challenges_, and start binds the
 * socket and spawns the thread. serve then reads those tables without the lock, so both must be
 * called before start. For each request it answers, serve appends the target to requests_ under
 * mutex_ and notifies changed_; requests, saw and wait_for read from there on the test thread. The
 * destructor sets stopping_, which serve sees within one 100 ms poll, then joins before closing
 * the listener.
 */
#include "loopback_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace e2e {

LoopbackServer::LoopbackServer() = default;

LoopbackServer::~LoopbackServer() {
    stopping_ = true;
    if (thread_.joinable()) thread_.join();
    if (listener_ >= 0) ::close(listener_);
}

void LoopbackServer::challenge(const std::string& path) { challenges_.push_back(path); }

void LoopbackServer::add(const std::string& path, std::string content_type, std::string body) {
    files_[path] = File{std::move(content_type), std::move(body)};
}

void LoopbackServer::start() {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int yes = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose a free port; getsockname below reads back which one it chose.
    address.sin_port = 0;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 16) != 0) {
        // No test can reach outside pages without the server, so a failed bind or listen ends the
        // process.
        std::perror("loopback server");
        std::abort();
    }
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
}

std::string LoopbackServer::origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::vector<std::string> LoopbackServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

bool LoopbackServer::saw(const std::string& prefix) const {
    std::lock_guard lock(mutex_);
    for (const auto& target : requests_)
        if (target.starts_with(prefix)) return true;
    return false;
}

std::string LoopbackServer::wait_for(const std::string& prefix, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    std::string found;
    // found stays empty when the timeout passes with no match, so the caller gets "" meaning
    // nothing arrived.
    changed_.wait_for(lock, timeout, [&] {
        for (const auto& target : requests_)
            if (target.starts_with(prefix)) {
                found = target;
                return true;
            }
        return false;
    });
    return found;
}

void LoopbackServer::serve() {
    while (!stopping_) {
        pollfd waiting{listener_, POLLIN, 0};
        if (::poll(&waiting, 1, 100) <= 0) continue;
        int client = ::accept(listener_, nullptr, nullptr);
        if (client < 0) continue;
        answer(client);
        ::close(client);
    }
}

void LoopbackServer::answer(int client) {
    std::string request;
    char buffer[4096];
    // Only the header block is read: reading stops at the blank line or past 64 KiB, and a client
    // silent for 2 s or one that closes is dropped unanswered.
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
        pollfd readable{client, POLLIN, 0};
        if (::poll(&readable, 1, 2000) <= 0) return;
        ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
        if (got <= 0) return;
        request.append(buffer, static_cast<std::size_t>(got));
    }
    const auto first_space = request.find(' ');
    const auto second_space = request.find(' ', first_space + 1);
    if (first_space == std::string::npos || second_space == std::string::npos) return;
    // For "GET /a.html?x=1 HTTP/1.1" the target is "/a.html?x=1"; it is recorded with its query,
    // while the file lookup below uses only "/a.html".
    const std::string target = request.substr(first_space + 1, second_space - first_space - 1);
    {
        std::lock_guard lock(mutex_);
        requests_.push_back(target);
    }
    changed_.notify_all();

    const std::string path = target.substr(0, target.find('?'));
    auto it = files_.find(path);
    std::string response;
    // A challenged path wins over a file added under the same path; the 401 body "refused.\n" is
    // the 9 bytes its Content-Length gives.
    if (std::find(challenges_.begin(), challenges_.end(), path) != challenges_.end()) {
        response = "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"e2e\"\r\n"
                   "Content-Type: text/html\r\nContent-Length: 9\r\nConnection: close\r\n\r\nrefused.\n";
    } else if (it == files_.end()) {
        response = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    } else {
        response = "HTTP/1.1 200 OK\r\nContent-Type: " + it->second.content_type +
                   "\r\nCache-Control: no-store\r\nContent-Length: " + std::to_string(it->second.body.size()) +
                   "\r\nConnection: close\r\n\r\n" + it->second.body;
    }
    std::size_t sent = 0;
    while (sent < response.size()) {
        // MSG_NOSIGNAL keeps a client that has hung up from raising SIGPIPE; after a short send
        // the loop sends the rest.
        ssize_t n = ::send(client, response.data() + sent, response.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return;
        sent += static_cast<std::size_t>(n);
    }
}

}  // namespace e2e
