// The answer envelope of every call: {"code": 1 on success / 0 on failure, "message", "data"}.
// Pure functions.
#pragma once

#include <string>

#include <httplib.h>
#include <nlohmann/json.hpp>

namespace vantorix::account {

std::string EnvelopeText(int code, const std::string& message, const nlohmann::ordered_json& data);

// Success: code 1, status 200.
void AnswerOk(httplib::Response& res, const std::string& message, const nlohmann::ordered_json& data);

// A refused call: code 0 and the reason. Status 200 by default, because the page shows the
// message only of answers it could read; unexpected faults pass 500.
void AnswerFail(httplib::Response& res, const std::string& message, int status = 200);

}  // namespace vantorix::account
