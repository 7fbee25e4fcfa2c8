#include "data/owner_scope.h"

namespace glimra {

// Windows gives a new file the folder's inherited access: nothing to take.
std::expected<OwnerScope, std::string> OwnerScope::take(const std::filesystem::path&) { return OwnerScope(); }

OwnerScope::OwnerScope(OwnerScope&& other) noexcept : before_(std::move(other.before_)) { other.before_.reset(); }

OwnerScope::~OwnerScope() = default;

}  // namespace glimra
