// The command line of vantorix-account: serving options or the adduser command.
// Plain values; parsing is a pure function.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vantorix::account {

inline constexpr std::int64_t kDefaultTokenTtlSeconds = 24 * 60 * 60;

struct ServeOptions {
  std::string host = "127.0.0.1";
  int port = 8888;  // 0 binds a free port (the bound one is printed)
  std::string db = "accounts.db";
  std::vector<std::string> origins{"http://127.0.0.1:8080", "http://localhost:8080"};
  std::int64_t tokenTtlSeconds = kDefaultTokenTtlSeconds;
};

struct AddUserOptions {
  std::string name;
  std::string role = "user";
  std::string db = "accounts.db";
};

struct CommandLine {
  enum class Kind { Serve, AddUser, Help, Invalid };
  Kind kind = Kind::Invalid;
  ServeOptions serve;
  AddUserOptions addUser;
  std::string error;  // set when kind is Invalid
};

// Parses the arguments after the program name.
CommandLine ParseCommandLine(const std::vector<std::string>& args);

// Splits "host:port" (port 0..65535); false when the text is not of that form.
bool ParseListenAddress(const std::string& text, std::string& host, int& port);

// Usage text for --help and for refused command lines.
std::string UsageText();

}  // namespace vantorix::account
