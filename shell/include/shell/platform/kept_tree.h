#pragma once
// After an update's swap, the old tree waits beside the new one until the new program says
// that it has really started; without that word it goes back in place. The state is kept in
// files beside the tree, so that a start after a crash in between can settle it. An entry at
// one of those names that the updater did not write (a folder, a FIFO, a link, a file too large
// for a record) is passed over, removed where it can be, and named on standard error.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace shell {

// Where the old tree waits while the new one proves itself.
std::filesystem::path kept_tree_folder(const std::filesystem::path& tree);

// Held by the host that swaps the trees, from before the swap until it has settled.
class KeptTreeWatch {
public:
    // Records that `tree` is about to go from version `from` to `to`. Of installs that begin at
    // once, one makes the record and the others fail, as they do while an earlier update of it
    // is unsettled. Removes what earlier installs left beside the tree.
    static std::expected<KeptTreeWatch, std::string> begin(const std::filesystem::path& tree, const std::string& from,
                                                          const std::string& to);
    KeptTreeWatch(KeptTreeWatch&& other) noexcept;
    KeptTreeWatch& operator=(KeptTreeWatch&& other) noexcept;
    KeptTreeWatch(const KeptTreeWatch&) = delete;
    KeptTreeWatch& operator=(const KeptTreeWatch&) = delete;
    ~KeptTreeWatch();

    // The new program has said that it started.
    bool confirmed() const;
    // Decides against a word still to come; false when the word came first.
    bool refuse();
    // After the word: the old tree and the record go.
    void finish();
    // After refuse(): the new version is kept as refused, then the old tree goes back in place.
    std::expected<void, std::string> restore();
    // The swap did not happen or was undone: an old tree still kept goes back, the record goes.
    // Each of these acts only while the record is still this install's own.
    void abandon();

private:
    KeptTreeWatch(std::filesystem::path tree, std::string to, int lock);
    std::filesystem::path tree_;
    std::string to_;
    int lock_ = -1;
};

// What a start found beside its tree.
struct TreeStart {
    bool awaiting_confirmation = false;  // the first start of a new tree, whose installer waits for its word
    std::string left_version;            // then: the version the installer ran
    bool restored = false;               // an unconfirmed new tree was put back: its program must run again
};

// Settles what an update left beside `tree` when no installer waits for it any more: a
// confirmed new tree keeps its place, an unconfirmed one gives it back to the old tree. A
// version its installer saw fail is refused; one whose hand-over nothing watched to its end
// (the machine went down) may be installed once more, and is refused after a second such try.
// With no installer at work, what crashed installs and writes left beside the tree is removed.
std::expected<TreeStart, std::string> settle_kept_tree(const std::filesystem::path& tree);

// The new tree's program has really started. False when the installer decided otherwise first.
bool confirm_kept_tree(const std::filesystem::path& tree);

// The version refused, which is not to be installed again.
std::optional<std::string> refused_version(const std::filesystem::path& tree);

}  // namespace shell
