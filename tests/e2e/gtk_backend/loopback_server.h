#pragma once
// A small HTTP server on 127.0.0.1 for the pages of outside origins. It serves fixed
// files and records every request path it is asked for.
#include <atomic>
#include <condition_variable>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace e2e {

class LoopbackServer {
public:
    LoopbackServer();
    ~LoopbackServer();

    // Serves body under path (without query).
    void add(const std::string& path, std::string content_type, std::string body);
    // Answers path with a password challenge (401, basic scheme) instead of a file.
    void challenge(const std::string& path);
    void start();

    int port() const { return port_; }
    std::string origin() const;

    // Every request target seen so far ("/path?query"), in order.
    std::vector<std::string> requests() const;
    bool saw(const std::string& prefix) const;
    // Waits until a request whose target starts with prefix arrives; returns it, or "".
    std::string wait_for(const std::string& prefix, std::chrono::milliseconds timeout) const;

private:
    void serve();
    void answer(int client);

    struct File {
        std::string content_type;
        std::string body;
    };
    std::map<std::string, File> files_;
    std::vector<std::string> challenges_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<std::string> requests_;
};

}  // namespace e2e
