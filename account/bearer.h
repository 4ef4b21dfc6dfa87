// Reading the session token from an Authorization header. Pure function.
#pragma once

#include <optional>
#include <string>

namespace vantorix::account {

// The token of "Bearer <token>" (scheme in any case, blanks around the token ignored);
// nullopt for any other form, an empty token included.
std::optional<std::string> BearerToken(const std::string& authorization);

}  // namespace vantorix::account
