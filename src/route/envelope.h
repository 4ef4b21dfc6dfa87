// The answer envelope of the task API: `code`, `data`, `message`, in that order. Pure functions
// over the caller's response object.
#pragma once

#include <string>

#include <httplib.h>
#include <nlohmann/json.hpp>

namespace vantorix::route {

inline constexpr const char* kJsonContentType = "application/json; charset=utf-8";

// Status 200, `code` the number 1, `data`, then `message`.
void WriteSuccess(httplib::Response& res, const std::string& message, const nlohmann::ordered_json& data);
// Status 200, `code` 1 and `message`, no `data`.
void WriteSuccess(httplib::Response& res, const std::string& message);
// Status 404, `code` the text "0" and `message`; a failure never carries `data`.
void WriteFailure(httplib::Response& res, const std::string& message);

// A double as the page expects to read it: whole values without a fraction ("0", "1"),
// others in the shortest form that reads back. NaN and infinities have no JSON form and
// become 0, so an answer is always valid JSON.
nlohmann::ordered_json JsonDouble(double v);

// Compact JSON text; invalid UTF-8 in texts that came from a request is replaced, not thrown.
std::string DumpJson(const nlohmann::ordered_json& j);

}  // namespace vantorix::route
