// ConnectionPool: the task queue that runs the web server's connections. It starts a thread
// whenever a connection arrives and no thread is free, up to a cap, and lets a thread that found
// no work for a while end (a few stay for the next burst). All methods are thread-safe; the
// server enqueues from its accept loop and calls shutdown() once when it stops.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include <httplib.h>

namespace vantorix::route {

struct ConnectionPoolLimits {
  // Threads at most; connections beyond it wait in the queue until a thread is free.
  size_t maxThreads = 1024;
  // Threads that stay however long they are idle.
  size_t keptThreads = 8;
  // A thread beyond keptThreads ends after this long without work.
  std::chrono::milliseconds idleEnd{30000};
};

class ConnectionPool final : public httplib::TaskQueue {
 public:
  explicit ConnectionPool(ConnectionPoolLimits limits);
  ~ConnectionPool() override;
  ConnectionPool(const ConnectionPool&) = delete;
  ConnectionPool& operator=(const ConnectionPool&) = delete;

  void enqueue(std::function<void()> fn) override;
  // Runs the jobs already queued, then ends every thread and joins it. Idempotent.
  void shutdown() override;

  struct Figures {
    size_t threads = 0;      // alive now
    size_t peakThreads = 0;  // most alive at once
    size_t queued = 0;       // jobs waiting for a thread
  };
  Figures Read() const;

 private:
  void Work();
  void SpawnLocked();
  std::vector<std::thread> TakeFinishedLocked();

  const ConnectionPoolLimits limits_;

  mutable std::mutex mu_;
  std::condition_variable work_;   // a job was queued, or shutdown began
  std::condition_variable ended_;  // a thread ended
  // Guarded by mu_.
  std::deque<std::function<void()>> jobs_;
  std::map<std::thread::id, std::thread> running_;
  std::vector<std::thread> finished_;  // ended, not yet joined (a thread cannot join itself)
  size_t idle_ = 0;                    // threads waiting for a job
  size_t peak_ = 0;
  bool stopping_ = false;
};

}  // namespace vantorix::route
