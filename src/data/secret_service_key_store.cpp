/*
 * Keeps the token key in the desktop's Secret Service through libsecret, loaded on first use, and
 * pairs it with a second store in FallbackKeyStore. Each blocking libsecret call runs under a
 * watchdog that cancels it after the time limit, and the first valid key found is cached.
 * FallbackKeyStore asks the Secret Service first and the second store otherwise, silencing a
 * failing first store for a quiet time; user_key_store shares one such pair per identifier.
 */
#include "data/secret_service_key_store.h"

#include <sodium.h>
#include <sys/stat.h>

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <map>
#include <thread>

#include "data/data_folder.h"
#include "data/secret_library.h"

namespace glimra {
namespace {

constexpr const char* kPurpose = "session-token-key";

// Runs call(cancellable) on this thread and cancels it when the time limit passes.
template <class Call>
auto with_time_limit(const SecretLibrary& secret, std::chrono::milliseconds limit, Call call) {
    GCancellable* cancellable = secret.cancellable_new();
    std::mutex lock;
    std::condition_variable finished;
    bool done = false;
    // The watchdog waits up to limit for done and cancels only on timeout; the predicate covers
    // spurious wake-ups and a call that finished before the watchdog began waiting.
    std::thread watchdog([&] {
        std::unique_lock hold(lock);
        if (!finished.wait_for(hold, limit, [&] { return done; })) secret.cancellable_cancel(cancellable);
    });
    auto result = call(cancellable);
    {
        // done is set under the lock so the watchdog cannot miss it between its check and its
        // sleep.
        std::lock_guard hold(lock);
        done = true;
    }
    finished.notify_one();
    watchdog.join();
    // Released only after join, since the watchdog may still be cancelling it.
    secret.object_unref(cancellable);
    return result;
}

// Frees the GError it is given, so callers must not use it afterwards; without a message, fallback
// is the text.
std::string take_error(GError* error, const char* fallback) {
    std::string text = error != nullptr && error->message != nullptr ? error->message : fallback;
    if (error != nullptr) g_error_free(error);
    return text;
}

std::string to_base64(const TokenKey& key) {
    // ENCODED_LEN counts a terminating zero, which bin2base64 writes and the resize below drops.
    std::string text(sodium_base64_ENCODED_LEN(kTokenKeySize, sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(text.data(), text.size(), key.bytes.data(), key.bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    text.resize(text.size() - 1);  // the terminating zero
    return text;
}

std::optional<TokenKey> from_base64(const char* text) {
    TokenKey key;
    std::size_t length = 0;
    // A value longer than the key fails the decode, and length rejects a shorter one that would
    // fill only part of bytes.
    if (sodium_base642bin(key.bytes.data(), key.bytes.size(), text, std::strlen(text), nullptr,
                          &length, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0 ||
        length != kTokenKeySize) {
        return std::nullopt;
    }
    return key;
}

}  // namespace

bool session_bus_expected() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address != nullptr && address[0] != '\0') return true;
    const auto runtime = absolute_env_path("XDG_RUNTIME_DIR");
    if (!runtime) return false;
    struct stat info{};
    return ::stat((*runtime / "bus").c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}

struct SecretServiceKeyStore::Schema {
    Schema(const SecretLibrary& library, const std::string& name)
        : secret(library),
          schema(secret.schema_new(name.c_str(), SECRET_SCHEMA_NONE, "purpose",
                                   SECRET_SCHEMA_ATTRIBUTE_STRING, nullptr)) {}
    ~Schema() { secret.schema_unref(schema); }
    // None when libsecret cannot be loaded.
    static std::unique_ptr<Schema> make(const std::string& name) {
        auto library = secret_library();
        return library ? std::make_unique<Schema>(**library, name) : nullptr;
    }
    const SecretLibrary& secret;
    SecretSchema* schema;
};

SecretServiceKeyStore::SecretServiceKeyStore(std::string identifier,
                                             std::chrono::milliseconds time_limit)
    : identifier_(std::move(identifier)),
      time_limit_(time_limit),
      schema_(Schema::make(identifier_ + ".TokenKey")) {}

SecretServiceKeyStore::~SecretServiceKeyStore() = default;

std::expected<std::optional<TokenKey>, std::string> SecretServiceKeyStore::load() {
    {
        std::lock_guard hold(cache_lock_);
        // cached_ is set but never cleared, so once a key is found the bus is not asked again.
        if (cached_) return cached_;
    }
    if (!session_bus_expected()) return std::unexpected(std::string("No session bus"));
    if (!schema_) return std::unexpected(secret_library().error());
    GError* error = nullptr;
    gchar* password = with_time_limit(schema_->secret, time_limit_, [&](GCancellable* cancellable) {
        return schema_->secret.password_lookup_sync(schema_->schema, cancellable, &error, "purpose", kPurpose,
                                           nullptr);
    });
    // error is checked before password, so a failed lookup is an error and never counts as no key.
    if (error != nullptr) return std::unexpected(take_error(error, "The Secret Service failed"));
    if (password == nullptr) return std::optional<TokenKey>{};
    auto key = from_base64(password);
    schema_->secret.password_free(password);
    if (key) {
        std::lock_guard hold(cache_lock_);
        cached_ = key;
    }
    return key;  // a damaged entry counts as none; keep() replaces it
}

std::expected<TokenKey, std::string> SecretServiceKeyStore::keep(const TokenKey& fresh) {
    // An existing key is returned in place of fresh, so keep never overwrites one; a failing load,
    // such as no session bus, stops keep before anything is written.
    auto kept = load();
    if (!kept) return std::unexpected(kept.error());
    if (*kept) return **kept;

    const std::string label = identifier_ + " session key";
    std::string password = to_base64(fresh);
    GError* error = nullptr;
    const gboolean stored = with_time_limit(schema_->secret, time_limit_, [&](GCancellable* cancellable) {
        return schema_->secret.password_store_sync(schema_->schema, SECRET_COLLECTION_DEFAULT, label.c_str(),
                                          password.c_str(), cancellable, &error, "purpose",
                                          kPurpose, nullptr);
    });
    // The base64 copy of the key is wiped right after the store call.
    sodium_memzero(password.data(), password.size());
    if (!stored) return std::unexpected(take_error(error, "The Secret Service failed"));
    if (error != nullptr) g_error_free(error);
    std::lock_guard hold(cache_lock_);
    cached_ = fresh;
    return fresh;
}

FallbackKeyStore::FallbackKeyStore(std::unique_ptr<KeyStore> first, std::unique_ptr<KeyStore> second,
                                   std::chrono::milliseconds quiet_after_failure, Clock clock)
    : first_(std::move(first)),
      second_(std::move(second)),
      quiet_after_failure_(quiet_after_failure),
      clock_(std::move(clock)) {}

bool FallbackKeyStore::first_usable() const {
    std::lock_guard hold(lock_);
    return !quiet_until_ || clock_() >= *quiet_until_;
}

void FallbackKeyStore::first_failed() {
    std::lock_guard hold(lock_);
    // Each failure restarts the quiet time: with the 5 s default, a failure at 12 s leaves first
    // unasked until 17 s.
    quiet_until_ = clock_() + quiet_after_failure_;
}

std::optional<TokenKey> FallbackKeyStore::first_key() {
    if (!first_usable()) return std::nullopt;
    // Only a load error starts a quiet time; an answer of no key from first does not.
    auto key = first_->load();
    if (!key) {
        first_failed();
        return std::nullopt;
    }
    return *key;
}

std::expected<std::optional<TokenKey>, std::string> FallbackKeyStore::load() {
    if (auto key = first_key()) return key;
    return second_->load();
}

std::expected<TokenKey, std::string> FallbackKeyStore::keep(const TokenKey& fresh) {
    // One keeper at a time, so two first sign-ins cannot each keep a key of their own.
    std::lock_guard hold(keep_lock_);
    // Loaded again under keep_lock_, so a caller that waited returns the key the previous keeper
    // stored.
    if (auto key = load(); key && *key) return **key;
    if (first_usable()) {
        auto kept = first_->keep(fresh);
        if (kept) return kept;
        first_failed();
    }
    return second_->keep(fresh);
}

std::vector<TokenKey> FallbackKeyStore::keys_to_open() {
    std::vector<TokenKey> keys;
    if (auto key = first_key()) keys.push_back(*key);
    // second's key is added unless it equals first's; an error from second gives fewer keys rather
    // than a failure.
    if (auto key = second_->load(); key && *key && (keys.empty() || !(keys.front() == **key))) {
        keys.push_back(**key);
    }
    return keys;
}

// One store per identifier for the whole process, kept in a static map under a mutex, so every
// caller shares its cache, quiet time and keep lock.
std::shared_ptr<KeyStore> user_key_store(const std::string& identifier) {
    static std::mutex lock;
    static std::map<std::string, std::shared_ptr<KeyStore>> stores;
    std::lock_guard hold(lock);
    auto& store = stores[identifier];
    if (!store) {
        store = std::make_shared<FallbackKeyStore>(std::make_unique<SecretServiceKeyStore>(identifier),
                                                   std::make_unique<FileKeyStore>(identifier));
    }
    return store;
}

}  // namespace glimra
