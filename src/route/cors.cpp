/*
 * Decides for each request whether a cross-origin browser call may reach the API. Requests without
 * an Origin, or with an Origin that matches the Host header, pass through. Origins not in the
 * configured list get 403. Allowed origins receive the allow headers, and their OPTIONS preflights
 * are answered here with 204.
 */
#include "route/cors.h"

#include <algorithm>
#include <cctype>

namespace vantorix::route {

namespace {

// The unsigned char parameter keeps tolower's argument in range for bytes above 127.
std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

std::string Normalise(std::string origin) {
  while (!origin.empty() && origin.back() == '/') origin.pop_back();
  return Lower(std::move(origin));
}

void Forbid(httplib::Response& res) {
  res.status = 403;
  res.set_content("403 forbidden", "text/plain");
}

}  // namespace

CorsPolicy::CorsPolicy(std::vector<std::string> origins) {
  for (auto& o : origins) {
    // The "*" entry is also kept in the list, but any_ answers for it before the list is searched.
    if (o == "*") any_ = true;
    origins_.push_back(Normalise(std::move(o)));
  }
}

bool CorsPolicy::Allows(const std::string& origin) const {
  return any_ || std::find(origins_.begin(), origins_.end(), Normalise(origin)) != origins_.end();
}

CorsPolicy::Outcome CorsPolicy::Apply(const httplib::Request& req, httplib::Response& res) const {
  if (!req.has_header("Origin")) return Outcome::PassOn;
  const std::string origin = req.get_header_value("Origin");
  const std::string host = Lower(req.get_header_value("Host"));
  const std::string lowered = Lower(origin);
  if (!host.empty() && (lowered == "http://" + host || lowered == "https://" + host)) {
    return Outcome::PassOn;  // same origin
  }
  // A foreign page must not drive the local API, not even with simple requests that need no
  // preflight: refuse rather than answer without allow headers.
  if (!Allows(origin)) {
    Forbid(res);
    return Outcome::Answered;
  }
  res.set_header("Vary", "Origin");
  res.set_header("Access-Control-Allow-Origin", origin);
  res.set_header("Access-Control-Allow-Credentials", "true");
  if (req.method == "OPTIONS") {
    res.set_header("Access-Control-Allow-Methods", "GET,PUT,PATCH,POST,DELETE");
    res.set_header("Access-Control-Allow-Headers", "Origin,Authorization,Content-Type");
    // Per the CORS standard the value is in seconds, so a browser may reuse this preflight for 12
    // hours.
    res.set_header("Access-Control-Max-Age", "43200");
    res.status = 204;
    return Outcome::Answered;
  }
  res.set_header("Access-Control-Expose-Headers", "Content-Length");
  return Outcome::PassOn;
}

}  // namespace vantorix::route
