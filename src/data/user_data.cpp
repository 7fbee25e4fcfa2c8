/*
 * Pairs the identifier with the key store found for it.
 */
#include "data/user_data.h"

#include "data/secret_service_key_store.h"

namespace glimra {

UserData user_data(const std::string& identifier) { return {identifier, user_key_store(identifier)}; }

}  // namespace glimra
