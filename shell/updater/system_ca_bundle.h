#pragma once
// The system's bundle of trusted CA certificates as one PEM file, where the distributions keep
// it. The update check reads it into a trust store of its own for each transfer, which is
// freed when the transfer ends; GIO's default store, once loaded, stays for the process's life.
#include <optional>
#include <string>

namespace shell {

// The first bundle that exists; none when the system keeps its store in another form.
std::optional<std::string> system_ca_bundle();

}  // namespace shell
