#pragma once
// The token key in the desktop's Secret Service, and the user's key store: the Secret
// Service when one answers, else the key file.
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "data/key_store.h"

namespace glimra {

// True when a session bus can be reached without starting one: a bus address in the
// environment, or the user's bus socket in $XDG_RUNTIME_DIR.
bool session_bus_expected();

// Each call to the Secret Service gives up after the time limit, since a missing, hung
// or prompting service would otherwise block the caller.
class SecretServiceKeyStore final : public KeyStore {
public:
    explicit SecretServiceKeyStore(std::string identifier,
                                   std::chrono::milliseconds time_limit = std::chrono::seconds(2));
    ~SecretServiceKeyStore() override;
    SecretServiceKeyStore(const SecretServiceKeyStore&) = delete;
    SecretServiceKeyStore& operator=(const SecretServiceKeyStore&) = delete;

    std::expected<std::optional<TokenKey>, std::string> load() override;
    std::expected<TokenKey, std::string> keep(const TokenKey& fresh) override;

private:
    std::string identifier_;
    std::chrono::milliseconds time_limit_;
    struct Schema;  // the libsecret schema, kept out of this header
    std::unique_ptr<Schema> schema_;
    std::mutex cache_lock_;
    std::optional<TokenKey> cached_;  // once found, not asked for again
};

// Asks first, and second when first has no key or cannot answer. After first fails, it is
// left alone for a quiet time and then asked again: a hung service costs one time limit per
// quiet time, and one failed or slow answer never keeps first's key from opening tokens
// once first answers again.
class FallbackKeyStore final : public KeyStore {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    FallbackKeyStore(std::unique_ptr<KeyStore> first, std::unique_ptr<KeyStore> second,
                     std::chrono::milliseconds quiet_after_failure = std::chrono::seconds(5),
                     Clock clock = &std::chrono::steady_clock::now);

    std::expected<std::optional<TokenKey>, std::string> load() override;
    std::expected<TokenKey, std::string> keep(const TokenKey& fresh) override;
    std::vector<TokenKey> keys_to_open() override;

private:
    bool first_usable() const;
    void first_failed();
    // first's key, or none while first has none, is quiet or fails (which starts a quiet time).
    std::optional<TokenKey> first_key();

    std::unique_ptr<KeyStore> first_;
    std::unique_ptr<KeyStore> second_;
    std::chrono::milliseconds quiet_after_failure_;
    Clock clock_;
    mutable std::mutex lock_;
    std::optional<std::chrono::steady_clock::time_point> quiet_until_;
    std::mutex keep_lock_;
};

// The process-wide key store of this user for identifier: the Secret Service, else the
// key file.
std::shared_ptr<KeyStore> user_key_store(const std::string& identifier);

}  // namespace glimra
