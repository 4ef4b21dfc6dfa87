// The CORS layer: same-origin requests pass untouched, allowed origins get the allow headers
// (the origin echoed, since credentials are allowed), foreign origins are refused. The policy is
// immutable after construction; any thread.
#pragma once

#include <string>
#include <vector>

#include <httplib.h>

namespace vantorix::route {

class CorsPolicy {
 public:
  // origins as configured; an entry "*" allows every origin.
  explicit CorsPolicy(std::vector<std::string> origins);

  enum class Outcome {
    PassOn,    // go on to the route (headers may have been added)
    Answered,  // res is complete: a preflight (204) or a refusal (403)
  };
  Outcome Apply(const httplib::Request& req, httplib::Response& res) const;

  bool Allows(const std::string& origin) const;

 private:
  std::vector<std::string> origins_;
  bool any_ = false;
};

}  // namespace vantorix::route
