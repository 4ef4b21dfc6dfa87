/*
 * Table-driven checks of how a token is read from a bearer Authorization header, and of
 * exact-match origin allow-listing.
 */
#include "account/bearer.h"

#include <gtest/gtest.h>

#include "account/cors.h"

namespace vantorix::account {
namespace {

// The scheme matches without regard to case and blanks around the token are dropped. A missing
// token, an empty token, a blank inside the token, another scheme or a missing separator each give
// nullopt.
TEST(BearerTest, ReadsTheTokenOfBearerHeadersOnly) {
  const struct {
    const char* header;
    std::optional<std::string> token;
  } cases[] = {
      {"Bearer abc", "abc"},     {"bearer abc", "abc"},   {"BEARER  abc  ", "abc"},
      {"Bearer", std::nullopt},  {"Bearer ", std::nullopt}, {"Bearer a b", std::nullopt},
      {"Basic abc", std::nullopt}, {"Bearerabc", std::nullopt}, {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(BearerToken(c.header), c.token) << "header: [" << c.header << "]";
}

// An origin passes only as a whole string from the list; a trailing slash, another port or scheme,
// a longer host or the literal "null" all fail.
TEST(CorsTest, OnlyListedOriginsExactly) {
  const std::vector<std::string> origins{"http://127.0.0.1:8080", "http://localhost:8080"};
  EXPECT_TRUE(OriginAllowed(origins, "http://localhost:8080"));
  for (const char* o : {"", "http://localhost:8081", "http://localhost:8080/", "https://localhost:8080",
                        "http://localhost:8080.evil.test", "null"}) {
    EXPECT_FALSE(OriginAllowed(origins, o)) << o;
  }
}

}  // namespace
}  // namespace vantorix::account
