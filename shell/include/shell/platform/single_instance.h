#pragma once
// One running instance per user session. The first start holds the instance lock and
// listens for signals; a later start hands the running one its working folder and command
// line and then ends with exit code 0.
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

// What a later start hands to the running instance.
struct InstanceSignal {
    std::string working_folder;
    std::vector<std::string> arguments;  // program path first

    bool operator==(const InstanceSignal&) const = default;
};

inline constexpr std::uint32_t kSignalTag = 1543;
// Older senders: working folder and arguments joined with "|", ended by a NUL.
inline constexpr std::uint32_t kOldSignalTag = 1542;

// The payload for kSignalTag: the working folder, then one NUL and the argument for every
// argument, with no NUL at the end. Every text is made valid UTF-8 and is cut at its first
// NUL, which the receiver could not tell from a separator.
std::vector<std::uint8_t> encode_instance_signal(std::string_view working_folder,
                                                 const std::vector<std::string>& arguments);

// None for a tag that is neither kSignalTag nor kOldSignalTag. Decoded texts are valid UTF-8.
std::optional<InstanceSignal> decode_instance_signal(std::uint32_t tag,
                                                     std::span<const std::uint8_t> payload);

// Each maximal ill-formed subsequence becomes one U+FFFD.
std::string to_valid_utf8(std::string_view bytes);

// Held by the first instance: the instance lock and the listener thread. Destroying it
// stops the listener, removes its socket and then releases the lock.
class SingleInstanceService {
public:
    struct State;
    explicit SingleInstanceService(std::unique_ptr<State> state);
    ~SingleInstanceService();
    SingleInstanceService(const SingleInstanceService&) = delete;
    SingleInstanceService& operator=(const SingleInstanceService&) = delete;

private:
    std::unique_ptr<State> state_;
};

enum class InstanceRole {
    First,      // holds the lock and listens; `service` is set
    Further,    // the lock is taken but nobody listens yet (or any more): run as a full
                // instance that later starts cannot reach; `service` is empty
    Signalled,  // a running instance was found and signalled (answered or not): exit 0
    Unguarded,  // no place for the guard that other users cannot reach and where nothing
                // else sits in the lock's or the socket's way: run as a full instance
                // without the service (said on standard error); `service` is empty
};

struct SingleInstanceStart {
    InstanceRole role;
    std::unique_ptr<SingleInstanceService> service;
};

// Runs a task on the UI thread later; false when the loop has ended (the task is dropped).
using PostToUi = std::function<bool(std::function<void()>)>;

// In the first instance, every signal is delivered by posting a call of on_signal through
// post_to_ui; on_signal never runs on the listener's own thread. A later start sends this
// process's working folder and command line and waits at most send_timeout in all for the
// answer. An error means the guard could not be set up (or the listener found belongs to
// another user).
std::expected<SingleInstanceStart, std::string> start_single_instance(
    const std::string& identifier, std::function<void(InstanceSignal)> on_signal,
    PostToUi post_to_ui, std::chrono::milliseconds send_timeout = std::chrono::seconds(10));

}  // namespace shell
