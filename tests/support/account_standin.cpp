/*
 * Runs an httplib server on its own thread that records each POST to /v1/map/update and can hold
 * its answers. The handler, WaitForReports and SetHang share one mutex and one condition variable.
 * The handler notifies on each new report so waiters can recheck their count, then parks until
 * hang is off or stopping is set.
 */
#include "support/account_standin.h"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace vantorix::testsupport {

struct AccountStandin::Impl {
  httplib::Server svr;
  std::thread thread;
  int port = 0;

  mutable std::mutex mu;
  mutable std::condition_variable cv;  // signalled on a new report, a hang change and stopping
  std::vector<Report> reports;         // guarded by mu
  bool hang = false;                   // guarded by mu
  bool stopping = false;               // guarded by mu
};

AccountStandin::AccountStandin() : impl_(std::make_unique<Impl>()) {
  Impl* impl = impl_.get();
  impl->svr.Post("/v1/map/update", [impl](const httplib::Request& req, httplib::Response& res) {
    std::unique_lock lock(impl->mu);
    impl->reports.push_back({req.body, req.headers});
    impl->cv.notify_all();
    // Waits with the lock released. SetHang(false) or the destructor wakes it, and stopping
    // releases it even while hang stays on.
    impl->cv.wait(lock, [impl] { return !impl->hang || impl->stopping; });
    res.set_content(R"({"code":1,"message":"success"})", "application/json");
  });
  impl->port = impl->svr.bind_to_any_port("127.0.0.1");
  impl->thread = std::thread([impl] { impl->svr.listen_after_bind(); });
  while (!impl->svr.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

AccountStandin::~AccountStandin() {
  {
    std::lock_guard lock(impl_->mu);
    impl_->stopping = true;
  }
  impl_->cv.notify_all();
  impl_->svr.stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

int AccountStandin::Port() const { return impl_->port; }
std::string AccountStandin::BaseUrl() const { return "http://127.0.0.1:" + std::to_string(impl_->port); }

std::vector<AccountStandin::Report> AccountStandin::Reports() const {
  std::lock_guard lock(impl_->mu);
  return impl_->reports;
}

bool AccountStandin::WaitForReports(size_t n, std::chrono::milliseconds limit) const {
  std::unique_lock lock(impl_->mu);
  return impl_->cv.wait_for(lock, limit, [&] { return impl_->reports.size() >= n; });
}

void AccountStandin::SetHang(bool on) {
  {
    std::lock_guard lock(impl_->mu);
    impl_->hang = on;
  }
  impl_->cv.notify_all();
}

}  // namespace vantorix::testsupport
