// The handlers of the /v1 group: the task API over the one process-wide user record.
// Handlers may run concurrently on the server's connection threads.
#pragma once

#include <string>

#include <httplib.h>

namespace vantorix::route::handler {

// Puts the user record's start values in place; called once at start-up (and by tests
// between cases, when no run is going on).
void InitUser();

void login(const httplib::Request& req, httplib::Response& res);
void downloaderConfig(const httplib::Request& req, httplib::Response& res);
// Path parameters arrive already matched as exactly one path segment.
void mapInfo(const httplib::Request& req, httplib::Response& res, const std::string& info);
void start(const httplib::Request& req, httplib::Response& res, const std::string& uuid);
void stop(const httplib::Request& req, httplib::Response& res);
void stateInfo(const httplib::Request& req, httplib::Response& res);
void confirmInfo(const httplib::Request& req, httplib::Response& res);

// Failure messages of the task API beyond the two fixed ones.
inline constexpr const char* kAlreadyRunning = "a download is already running";
inline constexpr const char* kAlreadyStarted = "this task has already been started; send the task again";
inline constexpr const char* kTaskRefusedPrefix = "task refused: ";

// The token of an "Authorization: Bearer <token>" header, or empty.
std::string BearerToken(const httplib::Request& req);

}  // namespace vantorix::route::handler
