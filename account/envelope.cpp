/*
 * Builds the JSON answer envelope and writes it into the response with its status.
 */
#include "account/envelope.h"

namespace vantorix::account {

std::string EnvelopeText(int code, const std::string& message, const nlohmann::ordered_json& data) {
  nlohmann::ordered_json env = nlohmann::ordered_json::object();
  env["code"] = code;
  env["message"] = message;
  env["data"] = data;
  // With the replace handler, invalid UTF-8 becomes U+FFFD instead of throwing. ensure_ascii is
  // false, so other characters pass through unescaped.
  return env.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

void AnswerOk(httplib::Response& res, const std::string& message, const nlohmann::ordered_json& data) {
  res.status = 200;
  res.set_content(EnvelopeText(1, message, data), "application/json");
}

void AnswerFail(httplib::Response& res, const std::string& message, int status) {
  res.status = status;
  // A refusal always carries null as its data.
  res.set_content(EnvelopeText(0, message, nullptr), "application/json");
}

}  // namespace vantorix::account
