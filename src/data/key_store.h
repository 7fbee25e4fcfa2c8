#pragma once
// The per-user key that protects the session token at rest, and where it is kept.
#include <array>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace glimra {

inline constexpr std::size_t kTokenKeySize = 32;

// Wiped when it goes out of scope.
struct TokenKey {
    std::array<unsigned char, kTokenKeySize> bytes{};

    TokenKey() = default;
    TokenKey(const TokenKey&) = default;
    TokenKey& operator=(const TokenKey&) = default;
    ~TokenKey();

    static TokenKey random();
    bool operator==(const TokenKey&) const = default;
};

class KeyStore {
public:
    virtual ~KeyStore() = default;
    // The key for new tokens; none while no key has been kept yet.
    virtual std::expected<std::optional<TokenKey>, std::string> load() = 0;
    // Keeps fresh unless a key is kept already; answers the key that is kept afterwards.
    virtual std::expected<TokenKey, std::string> keep(const TokenKey& fresh) = 0;
    // Every key that may open a token protected earlier, the one load() gives first.
    virtual std::vector<TokenKey> keys_to_open();
};

// The key for new tokens, made and kept on first use.
std::expected<TokenKey, std::string> key_for_new_token(KeyStore& store);

// $XDG_DATA_HOME/<identifier>/token.key (when absolute), else
// $HOME/.local/share/<identifier>/token.key. Never inside the data folder: the key must
// not travel with a copy of the session it protects.
std::expected<std::filesystem::path, std::string> key_file_path(std::string_view identifier);

// The key in a file of mode 0600 in a folder of mode 0700.
class FileKeyStore final : public KeyStore {
public:
    explicit FileKeyStore(std::string identifier);
    std::expected<std::optional<TokenKey>, std::string> load() override;
    std::expected<TokenKey, std::string> keep(const TokenKey& fresh) override;

private:
    std::string identifier_;
};

}  // namespace glimra
