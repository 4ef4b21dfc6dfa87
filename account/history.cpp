/*
 * Validates the single history entry a download report carries and encodes a stored history as
 * Base64 JSON. CheckReport runs its checks in order (length, JSON, one member, key form, value
 * form, size text, task text, and the size matching account) and stops at the first failure with
 * its message. IsHistoryKey and IsSizeText are its key and size checks. EncodeHistory produces the
 * form that RecordOf answers.
 */
#include "account/history.h"

#include <regex>

#include <nlohmann/json.hpp>

#include "account/secrets.h"

namespace vantorix::account {
namespace {

// A report's task text is the Base64 of a small task description; this bounds a forged one.
constexpr std::size_t kMaxHistoryText = 16 * 1024;

// This does no digit checking of its own. It relies on the regex having matched first.
int TwoDigits(const std::string& s, std::size_t at) { return (s[at] - '0') * 10 + (s[at + 1] - '0'); }

bool VisibleAscii(const std::string& s) {
  for (unsigned char c : s) {
    if (c <= 0x20 || c >= 0x7f) return false;
  }
  return true;
}

}  // namespace

bool IsHistoryKey(const std::string& key) {
  // The year can be any four digits, and the day is only limited to 1–31, so "2024-02-31_10:00:00"
  // passes.
  static const std::regex form(R"(\d{4}-\d{2}-\d{2}_\d{2}:\d{2}:\d{2})");
  if (!std::regex_match(key, form)) return false;
  int month = TwoDigits(key, 5), day = TwoDigits(key, 8);
  int hour = TwoDigits(key, 11), minute = TwoDigits(key, 14), second = TwoDigits(key, 17);
  // No lower bound is needed for hour, minute or second, since two digits cannot be negative.
  return month >= 1 && month <= 12 && day >= 1 && day <= 31 && hour <= 23 && minute <= 59 && second <= 59;
}

bool IsSizeText(const std::string& size) {
  // Plain digits below one million, exponent form from there on (shortest round-trip text).
  // A file that shrank during the run reports a negative growth; that is still a record.
  static const std::regex form(R"(-?((0|[1-9]\d{0,5})|([1-9](\.\d*[1-9])?e\+\d{2,3})))");
  return std::regex_match(size, form);
}

ReportCheck CheckReport(const std::string& historyText, const std::string& account) {
  ReportCheck r;
  // The length is checked before parsing, so an oversized text is never parsed.
  if (historyText.size() > kMaxHistoryText) {
    r.error = "history is too long";
    return r;
  }
  nlohmann::ordered_json parsed = nlohmann::ordered_json::parse(historyText, nullptr, false);
  if (parsed.is_discarded()) {
    r.error = "history is not valid JSON text";
    return r;
  }
  if (!parsed.is_object() || parsed.size() != 1) {
    r.error = "history must be a JSON object with exactly one entry";
    return r;
  }
  auto it = parsed.begin();
  if (!IsHistoryKey(it.key())) {
    r.error = "history entry name must be a local time YYYY-MM-DD_HH:MM:SS";
    return r;
  }
  if (!it.value().is_string()) {
    r.error = "history entry must be a text: size, \"_\" and the task text";
    return r;
  }
  const std::string value = it.value().get<std::string>();
  // The first underscore ends the size, since a valid size text contains none. An empty task part
  // is refused.
  std::size_t cut = value.find('_');
  if (cut == std::string::npos || cut + 1 == value.size()) {
    r.error = "history entry must be a text: size, \"_\" and the task text";
    return r;
  }
  const std::string size = value.substr(0, cut);
  if (!IsSizeText(size)) {
    r.error = "history entry must start with the size in MiB";
    return r;
  }
  if (!VisibleAscii(value.substr(cut + 1))) {
    r.error = "history entry's task text must be Base64 text";
    return r;
  }
  // This is an exact text comparison: an account of "12.0" against a size of "12" is refused.
  if (account != size) {
    r.error = "account must equal the size of the history entry";
    return r;
  }
  // The whole value, size included, is stored under the key.
  r.entry = HistoryEntry{it.key(), value};
  return r;
}

std::string EncodeHistory(const std::vector<HistoryEntry>& entries) {
  // An empty history is answered as "", not as the Base64 of "{}".
  if (entries.empty()) return "";
  nlohmann::ordered_json obj = nlohmann::ordered_json::object();
  // A later entry with the same key replaces the earlier one's value but keeps the earlier
  // position.
  for (const HistoryEntry& e : entries) obj[e.key] = e.value;
  return Base64(obj.dump(-1, ' ', true, nlohmann::ordered_json::error_handler_t::replace));
}

}  // namespace vantorix::account
