/*
 * Carries only the identifier; the platform's protection needs no key store.
 */
#include "data/user_data.h"

namespace glimra {

UserData user_data(const std::string& identifier) { return {identifier}; }

}  // namespace glimra
