// The handlers of the /v1 group: the task API over the one process-wide user record.
// Handlers may run concurrently on the server's connection threads.
#pragma once

#include <string>

#include <httplib.h>

namespace vantorix::route::handler {

// Creates the user record with its start values; called once at start-up.
void InitUser();

void login(const httplib::Request& req, httplib::Response& res);
void downloaderConfig(const httplib::Request& req, httplib::Response& res);
// Path parameters arrive already matched as exactly one path segment.
void mapInfo(const httplib::Request& req, httplib::Response& res, const std::string& info);
void start(const httplib::Request& req, httplib::Response& res, const std::string& uuid);
void stop(const httplib::Request& req, httplib::Response& res);
void stateInfo(const httplib::Request& req, httplib::Response& res);
void confirmInfo(const httplib::Request& req, httplib::Response& res);

}  // namespace vantorix::route::handler
