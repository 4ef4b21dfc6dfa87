// A download report's history text as the account server checks it, and the history answer it
// writes from accepted entries. Input: the `account` text, a NUL byte, then the `history` text;
// without a NUL the size part of the entry is used as the account, so the checks past the
// account comparison are reached too.
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <sodium.h>

#include "account/history.h"
#include "fuzz/fuzz_check.h"

namespace {

using namespace vantorix::account;

std::string FromBase64(const std::string& text) {
  std::string out(text.size(), '\0');
  size_t len = 0;
  FUZZ_CHECK(sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                               text.size(), nullptr, &len, nullptr, sodium_base64_VARIANT_ORIGINAL) == 0);
  out.resize(len);
  return out;
}

// The size part of the history's one entry, if it has that shape.
std::string SizeOf(const std::string& history) {
  const auto j = nlohmann::ordered_json::parse(history, nullptr, false);
  if (!j.is_object() || j.size() != 1 || !j.begin().value().is_string()) return "";
  const std::string v = j.begin().value().get<std::string>();
  return v.substr(0, v.find('_'));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t nul = input.find('\0');
  const std::string history = nul == std::string::npos ? input : input.substr(nul + 1);
  const std::string account = nul == std::string::npos ? SizeOf(history) : input.substr(0, nul);

  const ReportCheck check = CheckReport(history, account);
  FUZZ_CHECK(check.entry.has_value() != !check.error.empty());
  if (!check.entry) return 0;
  const HistoryEntry& e = *check.entry;
  FUZZ_CHECK(IsHistoryKey(e.key));
  FUZZ_CHECK(e.value.substr(0, e.value.find('_')) == account && IsSizeText(account));

  // The answer decodes to a JSON object that holds the entries as they were accepted.
  const std::vector<HistoryEntry> entries{e, {"2026-01-01_00:00:00", "0_AAAA"}};
  const std::string encoded = EncodeHistory(entries);
  const auto back = nlohmann::ordered_json::parse(FromBase64(encoded), nullptr, false);
  FUZZ_CHECK(back.is_object());
  FUZZ_CHECK(back.contains(e.key) && back.contains(entries[1].key));
  if (e.key != entries[1].key) FUZZ_CHECK(back[e.key] == e.value);
  // Non-ASCII is escaped, so the Base64 text decodes to ASCII only.
  for (unsigned char c : FromBase64(encoded)) FUZZ_CHECK(c < 0x80);
  return 0;
}
