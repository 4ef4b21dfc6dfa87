/*
 * Parses the program's arguments into either serving options or an adduser command, refusing the
 * first bad argument with a message. ParseCommandLine checks values with the helpers defined here:
 * integers, origin lists, names and host:port.
 */
#include "account/options.h"

#include <charconv>

namespace vantorix::account {
namespace {

bool ParseInt(const std::string& text, std::int64_t min, std::int64_t max, std::int64_t& out) {
  std::int64_t v = 0;
  const char* end = text.data() + text.size();
  // from_chars accepts a leading "-" but not "+" or blanks, and the whole text must be consumed,
  // so "80x" and " 80" are refused.
  auto [ptr, ec] = std::from_chars(text.data(), end, v);
  if (text.empty() || ec != std::errc() || ptr != end || v < min || v > max) return false;
  out = v;
  return true;
}

std::vector<std::string> SplitOrigins(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  // Using <= lets the final item after the last comma be read. A trailing comma then yields an
  // empty item, which is dropped.
  while (start <= text.size()) {
    std::size_t comma = text.find(',', start);
    if (comma == std::string::npos) comma = text.size();
    std::string item = text.substr(start, comma - start);
    // Origins never end in "/": a copied address with one would never match a browser's Origin.
    while (!item.empty() && (item.back() == '/' || item.back() == ' ')) item.pop_back();
    while (!item.empty() && item.front() == ' ') item.erase(item.begin());
    if (!item.empty()) out.push_back(item);
    start = comma + 1;
  }
  return out;
}

bool ValidName(const std::string& name) {
  // Names are 1 to 64 visible ASCII characters, with no blanks or control characters.
  if (name.empty() || name.size() > 64) return false;
  for (unsigned char c : name) {
    if (c <= 0x20 || c >= 0x7f) return false;
  }
  return true;
}

}  // namespace

bool ParseListenAddress(const std::string& text, std::string& host, int& port) {
  // The host keeps everything before the last colon, so a host may itself contain colons. An empty
  // host, as in ":8888", is refused.
  std::size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0) return false;
  std::int64_t p = 0;
  // An empty port, as in "host:", fails ParseInt and is refused.
  if (!ParseInt(text.substr(colon + 1), 0, 65535, p)) return false;
  host = text.substr(0, colon);
  port = static_cast<int>(p);
  return true;
}

std::string UsageText() {
  return "usage: vantorix-account [--listen 127.0.0.1:8888] [--db accounts.db]\n"
         "                        [--origins http://127.0.0.1:8080,http://localhost:8080]\n"
         "                        [--token-ttl SECONDS]\n"
         "       vantorix-account adduser NAME [--role ROLE] [--db accounts.db]\n"
         "         (reads the password as one line from standard input)\n";
}

CommandLine ParseCommandLine(const std::vector<std::string>& args) {
  CommandLine cl;
  auto invalid = [&cl](std::string message) {
    cl.kind = CommandLine::Kind::Invalid;
    cl.error = std::move(message);
    return cl;
  };

  std::size_t i = 0;
  bool addUser = false;
  if (!args.empty() && args[0] == "adduser") {
    addUser = true;
    // A name starting with "--" counts as a missing name, so "adduser --role x" is refused.
    if (args.size() < 2 || args[1].starts_with("--")) return invalid("adduser needs a user name");
    if (!ValidName(args[1])) return invalid("user name must be 1 to 64 visible characters without blanks");
    cl.addUser.name = args[1];
    i = 2;
  }

  for (; i < args.size(); ++i) {
    const std::string& a = args[i];
    // --help wins wherever it stands as an option, even after other options, and ends parsing at
    // once.
    if (a == "--help" || a == "-h") {
      cl.kind = CommandLine::Kind::Help;
      return cl;
    }
    // Every option other than --help takes a value, so a lone last word is refused.
    if (i + 1 >= args.size()) return invalid("unknown option or missing value: " + a);
    const std::string& v = args[++i];
    if (a == "--db") {
      if (v.empty()) return invalid("--db needs a file name");
      cl.serve.db = v;
      // --db applies to both modes. Repeating any option keeps its last value.
      cl.addUser.db = v;
    } else if (addUser && a == "--role") {
      if (!ValidName(v)) return invalid("role must be 1 to 64 visible characters without blanks");
      cl.addUser.role = v;
    } else if (!addUser && a == "--listen") {
      if (!ParseListenAddress(v, cl.serve.host, cl.serve.port)) {
        return invalid("--listen needs HOST:PORT, e.g. 127.0.0.1:8888");
      }
    } else if (!addUser && a == "--origins") {
      cl.serve.origins = SplitOrigins(v);
    } else if (!addUser && a == "--token-ttl") {
      // The upper bound is 10 years in seconds, 315,360,000.
      if (!ParseInt(v, 1, std::int64_t{10} * 365 * 24 * 3600, cl.serve.tokenTtlSeconds)) {
        return invalid("--token-ttl needs a whole number of seconds, at least 1");
      }
    } else {
      return invalid("unknown option: " + a);
    }
  }
  cl.kind = addUser ? CommandLine::Kind::AddUser : CommandLine::Kind::Serve;
  return cl;
}

}  // namespace vantorix::account
