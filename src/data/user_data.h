#pragma once
// What the data functions need to find the user's files and, on Linux, the token key.
#include <memory>
#include <string>

#ifndef _WIN32
#include "data/key_store.h"
#endif

namespace glimra {

struct UserData {
    std::string identifier;          // the bundle identifier: names the data folder and the key
#ifndef _WIN32
    std::shared_ptr<KeyStore> keys;  // protects the session token at rest
#endif
};

// The running user's. On Linux its key store is the Secret Service when one answers, else
// the key file; Windows protects the token for the user itself.
UserData user_data(const std::string& identifier);

}  // namespace glimra
