/*
 * Loads the Secret Service client library on demand and binds the functions the key store calls
 * into one SecretLibrary of function pointers, which secret_library hands out for the rest of the
 * process.
 */
#include "data/secret_library.h"

#include "shell/platform/loaded_library.h"

namespace glimra {
namespace {

std::expected<SecretLibrary, std::string> load_secret_library() {
    auto library = shell::LoadedLibrary::open(kSecretLibrary);
    if (!library) return std::unexpected(library.error());
    SecretLibrary secret;
    auto bound = shell::LoadedLibrary::all({
        library->bind(secret.schema_new, "secret_schema_new"),
        library->bind(secret.schema_unref, "secret_schema_unref"),
        library->bind(secret.password_lookup_sync, "secret_password_lookup_sync"),
        library->bind(secret.password_store_sync, "secret_password_store_sync"),
        library->bind(secret.password_free, "secret_password_free"),
        library->bind(secret.cancellable_new, "g_cancellable_new"),
        library->bind(secret.cancellable_cancel, "g_cancellable_cancel"),
        library->bind(secret.object_unref, "g_object_unref"),
    });
    if (!bound) return std::unexpected(bound.error());
    return secret;
}

}  // namespace

std::expected<const SecretLibrary*, std::string> secret_library() {
    // A function-local static, set up once even when threads call together; its result, success or
    // error, is kept, so a failed load is never tried again and every caller gets the same
    // pointer.
    static const auto loaded = load_secret_library();
    if (!loaded) return std::unexpected(loaded.error());
    return &*loaded;
}

}  // namespace glimra
