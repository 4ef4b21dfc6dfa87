// Placeholder answers until the task API lands.
#include "route/handler.h"

namespace vantorix::route::handler {

void InitUser() {}
void login(const httplib::Request&, httplib::Response& res) { res.status = 200; }
void downloaderConfig(const httplib::Request&, httplib::Response& res) { res.status = 500; }
void mapInfo(const httplib::Request&, httplib::Response& res, const std::string&) { res.status = 500; }
void start(const httplib::Request&, httplib::Response& res, const std::string&) { res.status = 500; }
void stop(const httplib::Request&, httplib::Response& res) { res.status = 200; }
void stateInfo(const httplib::Request&, httplib::Response& res) { res.status = 500; }
void confirmInfo(const httplib::Request&, httplib::Response& res) { res.status = 500; }

}  // namespace vantorix::route::handler
