/*
 * Extracts the token from an Authorization header value of the form "Bearer <token>", matching the
 * scheme without regard to case.
 */
#include "account/bearer.h"

#include <cctype>

namespace vantorix::account {

std::optional<std::string> BearerToken(const std::string& authorization) {
  constexpr std::string_view kScheme = "bearer";
  // The header must be longer than the scheme itself, so a header of just "Bearer" yields nullopt.
  if (authorization.size() <= kScheme.size()) return std::nullopt;
  for (std::size_t i = 0; i < kScheme.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(authorization[i])) != kScheme[i]) return std::nullopt;
  }
  // Exactly one space must follow the scheme, so "Bearertoken" is refused.
  if (authorization[kScheme.size()] != ' ') return std::nullopt;
  std::size_t b = authorization.find_first_not_of(' ', kScheme.size());
  std::size_t e = authorization.find_last_not_of(' ');
  // A header with nothing but spaces after the scheme yields nullopt. Otherwise "bearer   abc  "
  // yields "abc".
  if (b == std::string::npos) return std::nullopt;
  std::string token = authorization.substr(b, e - b + 1);
  // A token with inner spaces, such as "a b", is refused rather than cut short.
  if (token.find(' ') != std::string::npos) return std::nullopt;
  return token;
}

}  // namespace vantorix::account
