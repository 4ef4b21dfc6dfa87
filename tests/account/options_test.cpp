/*
 * Checks ParseCommandLine. With no arguments it yields a serve command with defaults, and options
 * override those defaults. An adduser subcommand takes a name plus an optional role and database.
 * Malformed or misplaced arguments yield Kind::Invalid with an error message.
 */
#include "account/options.h"

#include <gtest/gtest.h>

namespace vantorix::account {
namespace {

using Kind = CommandLine::Kind;

TEST(OptionsTest, ServeDefaultsAndOverrides) {
  CommandLine d = ParseCommandLine({});
  ASSERT_EQ(d.kind, Kind::Serve);
  EXPECT_EQ(d.serve.host, "127.0.0.1");
  EXPECT_EQ(d.serve.port, 8888);
  EXPECT_EQ(d.serve.db, "accounts.db");
  EXPECT_EQ(d.serve.origins, (std::vector<std::string>{"http://127.0.0.1:8080", "http://localhost:8080"}));
  EXPECT_EQ(d.serve.tokenTtlSeconds, 24 * 3600);

  // Port 0 is accepted. The origin list is split on commas, each piece is trimmed and loses a
  // trailing slash, and empty pieces are dropped, so four pieces give two origins.
  CommandLine o = ParseCommandLine({"--listen", "0.0.0.0:0", "--db", "x.db", "--origins",
                                    "http://a:1/, http://b:2,,", "--token-ttl", "5"});
  ASSERT_EQ(o.kind, Kind::Serve) << o.error;
  EXPECT_EQ(o.serve.host, "0.0.0.0");
  EXPECT_EQ(o.serve.port, 0);
  EXPECT_EQ(o.serve.db, "x.db");
  EXPECT_EQ(o.serve.origins, (std::vector<std::string>{"http://a:1", "http://b:2"}));
  EXPECT_EQ(o.serve.tokenTtlSeconds, 5);
}

TEST(OptionsTest, AddUser) {
  CommandLine c = ParseCommandLine({"adduser", "carol", "--role", "root", "--db", "u.db"});
  ASSERT_EQ(c.kind, Kind::AddUser) << c.error;
  EXPECT_EQ(c.addUser.name, "carol");
  EXPECT_EQ(c.addUser.role, "root");
  EXPECT_EQ(c.addUser.db, "u.db");
  // Without --role the role is "user".
  EXPECT_EQ(ParseCommandLine({"adduser", "dave"}).addUser.role, "user");
}

// Each case must yield Invalid and a nonempty error. The port must be digits within 0..65535, the
// TTL a positive integer, the host and database nonempty, and the user name neither an option nor
// containing a blank. Serve-only and adduser-only options cannot be mixed.
TEST(OptionsTest, RefusedCommandLines) {
  const std::vector<std::pair<const char*, std::vector<std::string>>> cases = {
      {"listen without port", {"--listen", "127.0.0.1"}},
      {"listen port too big", {"--listen", "127.0.0.1:65536"}},
      {"listen port not a number", {"--listen", "127.0.0.1:80x"}},
      {"listen empty host", {"--listen", ":80"}},
      {"ttl zero", {"--token-ttl", "0"}},
      {"ttl negative", {"--token-ttl", "-5"}},
      {"ttl text", {"--token-ttl", "1h"}},
      {"option without value", {"--db"}},
      {"unknown option", {"--port", "1"}},
      {"adduser without name", {"adduser"}},
      {"adduser name is an option", {"adduser", "--role", "root"}},
      {"adduser name with blank", {"adduser", "a b"}},
      {"adduser with serve option", {"adduser", "x", "--listen", "127.0.0.1:1"}},
      {"role on serve", {"--role", "root"}},
      {"empty db", {"--db", ""}},
  };
  for (const auto& [name, args] : cases) {
    CommandLine c = ParseCommandLine(args);
    EXPECT_EQ(c.kind, Kind::Invalid) << name;
    EXPECT_FALSE(c.error.empty()) << name;
  }
}

}  // namespace
}  // namespace vantorix::account
