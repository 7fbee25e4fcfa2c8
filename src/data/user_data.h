#pragma once
// What the data functions need to find the user's files and token key.
#include <memory>
#include <string>

#include "data/key_store.h"

namespace glimra {

struct UserData {
    std::string identifier;          // the bundle identifier: names the data folder and the key
    std::shared_ptr<KeyStore> keys;  // protects the session token at rest
};

// The running user's: the Secret Service when one answers, else the key file.
UserData user_data(const std::string& identifier);

}  // namespace glimra
