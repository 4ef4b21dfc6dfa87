// The download report sent to the account server when a run has finished, and the plain POST it
// goes through. Stateless functions; safe on any thread.
#pragma once

#include <chrono>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

namespace vantorix::common {

// The report gives up after this long (connecting and the whole exchange), so a hanging account
// server cannot hold a finished run.
inline constexpr std::chrono::milliseconds kReportTimeLimit{30000};

// The record sent; ToJson writes compact JSON with the members history, account, uuid in order.
struct Body {
  std::string History;  // JSON text of {"<YYYY-MM-DD_HH:MM:SS>": "<size>_<strBase>"}
  std::string Account;  // the size text
  std::string UserId;   // uuid
  std::string ToJson() const;
};

// Growth of the database in MiB rounded up, as the shortest text that reads back as the number:
// "0", "12", "999999", "1e+06", "1.234567e+06".
std::string SizeText(double sizeAfter, double preSize);

// Shortest decimal text of a double with exponent form below 1e-4 and from 1e+06 on (at least
// two exponent digits).
std::string ShortestNumberText(double v);

// The history JSON text for a report made at local time `when`.
std::string HistoryText(std::time_t when, const std::string& size, const std::string& strBase);

struct PostResult {
  std::string Answer;  // the answer body, whatever the status
  std::string Error;   // empty when an answer arrived and was read
  bool Ok() const { return Error.empty(); }
};

// POST body to url with Content-Type contentType (and the extra headers, in order); any status
// counts as answered. timeLimit bounds connecting and the whole exchange.
PostResult Post(const std::string& url, const std::string& contentType, const std::string& body,
                std::chrono::milliseconds timeLimit = kReportTimeLimit,
                const std::vector<std::pair<std::string, std::string>>& headers = {});

// Sends the report for a finished download to Cfg.EmberSvr + "/v1/map/update"; prints
// "json send err" when it cannot be delivered. With a bearerToken the request carries
// "Authorization: Bearer <token>" (the token is never printed). The history entry is named by
// the local time `when` (0: now), so a report sent again can carry the same entry. True when
// an answer arrived.
bool UdataDowloadInfo(const std::string& uuid, const std::string& size, const std::string& strBase,
                      const std::string& bearerToken = "",
                      std::chrono::milliseconds timeLimit = kReportTimeLimit, std::time_t when = 0);

}  // namespace vantorix::common
