// Download history entries: checking the entry a download report carries, and the Base64 form
// in which a user's history is answered. Pure functions.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vantorix::account {

// One entry: key "YYYY-MM-DD_HH:MM:SS" (local time of the report), value "<size>_<task text>".
struct HistoryEntry {
  std::string key;
  std::string value;
};

struct ReportCheck {
  std::optional<HistoryEntry> entry;  // set when the report is acceptable
  std::string error;                  // otherwise why not, for the answer's message
};

// Checks the `history` JSON text of a report (an object with exactly one entry) and the
// report's `account` (the size text, which must equal the entry's size part).
ReportCheck CheckReport(const std::string& historyText, const std::string& account);

// True for "YYYY-MM-DD_HH:MM:SS" with month, day, hour, minute and second in range.
bool IsHistoryKey(const std::string& key);

// True for a size text as reports write it: "0", "12", "999999", "1e+06", "1.234567e+06", "-1".
bool IsSizeText(const std::string& size);

// The history as answered: Base64 of the compact JSON object of the entries in the given
// order (non-ASCII escaped, so a byte-per-character decoder reads it right); "" when empty.
std::string EncodeHistory(const std::vector<HistoryEntry>& entries);

}  // namespace vantorix::account
