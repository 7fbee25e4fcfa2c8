#pragma once
// The few libsecret functions the key store uses, loaded the first time a key is looked up,
// so that the program does not load libsecret and GIO at every exec.
#include <libsecret/secret.h>

#include <expected>
#include <string>

namespace glimra {

inline constexpr const char* kSecretLibrary = "libsecret-1.so.0";

struct SecretLibrary {
    decltype(&::secret_schema_new) schema_new = nullptr;
    decltype(&::secret_schema_unref) schema_unref = nullptr;
    decltype(&::secret_password_lookup_sync) password_lookup_sync = nullptr;
    decltype(&::secret_password_store_sync) password_store_sync = nullptr;
    decltype(&::secret_password_free) password_free = nullptr;
    // GIO's, reached through libsecret, which links it.
    decltype(&::g_cancellable_new) cancellable_new = nullptr;
    decltype(&::g_cancellable_cancel) cancellable_cancel = nullptr;
    decltype(&::g_object_unref) object_unref = nullptr;
};

// Loads it once per process; an error when the library or one of its functions is missing.
std::expected<const SecretLibrary*, std::string> secret_library();

}  // namespace glimra
