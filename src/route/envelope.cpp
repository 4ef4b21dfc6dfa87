/*
 * Builds the JSON bodies of the task API as ordered objects, so keys keep their insertion order,
 * and serialises them compactly.
 */
#include "route/envelope.h"

#include <cmath>
#include <cstdint>

namespace vantorix::route {

using nlohmann::ordered_json;

std::string DumpJson(const ordered_json& j) {
  // Indent -1 gives compact text, and ensure_ascii false keeps non-ASCII characters as UTF-8.
  return j.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

void WriteSuccess(httplib::Response& res, const std::string& message, const ordered_json& data) {
  ordered_json body = ordered_json::object();
  body["code"] = 1;
  body["data"] = data;
  body["message"] = message;
  res.status = 200;
  res.set_content(DumpJson(body), kJsonContentType);
}

void WriteSuccess(httplib::Response& res, const std::string& message) {
  ordered_json body = ordered_json::object();
  body["code"] = 1;
  body["message"] = message;
  res.status = 200;
  res.set_content(DumpJson(body), kJsonContentType);
}

void WriteFailure(httplib::Response& res, const std::string& message) {
  ordered_json body = ordered_json::object();
  body["code"] = "0";
  body["message"] = message;
  res.status = 404;
  res.set_content(DumpJson(body), kJsonContentType);
}

ordered_json JsonDouble(double v) {
  if (!std::isfinite(v)) return 0;
  constexpr double kExactIntegers = 9007199254740992.0;  // 2^53
  // Example: 3.0 becomes the integer 3 and -0.0 becomes 0, while 2.5, and 1e300 (beyond 2^53),
  // stay doubles.
  if (std::trunc(v) == v && std::fabs(v) < kExactIntegers) return static_cast<int64_t>(v);
  return v;
}

}  // namespace vantorix::route
