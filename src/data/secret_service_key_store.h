#pragma once
// The token key in the desktop's Secret Service, and the user's key store: the Secret
// Service when one answers, else the key file.
#include <chrono>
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

// Asks first, and second when first has no key or cannot answer. After first fails once,
// it is not asked again by this object, so a missing service costs one time limit only.
class FallbackKeyStore final : public KeyStore {
public:
    FallbackKeyStore(std::unique_ptr<KeyStore> first, std::unique_ptr<KeyStore> second);

    std::expected<std::optional<TokenKey>, std::string> load() override;
    std::expected<TokenKey, std::string> keep(const TokenKey& fresh) override;
    std::vector<TokenKey> keys_to_open() override;

private:
    bool first_usable() const;
    void give_up_first();

    std::unique_ptr<KeyStore> first_;
    std::unique_ptr<KeyStore> second_;
    mutable std::mutex lock_;
    bool first_failed_ = false;
    std::mutex keep_lock_;
};

// The process-wide key store of this user for identifier: the Secret Service, else the
// key file.
std::shared_ptr<KeyStore> user_key_store(const std::string& identifier);

}  // namespace glimra
