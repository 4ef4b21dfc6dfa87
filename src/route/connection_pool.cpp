/*
 * Runs queued connection jobs on threads that grow on demand up to maxThreads and shrink back to
 * keptThreads after idle spells. Each thread is registered in running_ by its id. When it ends, it
 * moves its own std::thread into finished_, because a thread cannot join itself. The next enqueue
 * or shutdown then joins it outside the lock.
 */
#include "route/connection_pool.h"

#include <cstdio>
#include <exception>
#include <system_error>

namespace vantorix::route {

ConnectionPool::ConnectionPool(ConnectionPoolLimits limits) : limits_(limits) {
  std::lock_guard lock(mu_);
  for (size_t i = 0; i < limits_.keptThreads && i < limits_.maxThreads; ++i) SpawnLocked();
}

ConnectionPool::~ConnectionPool() { shutdown(); }

void ConnectionPool::SpawnLocked() {
  try {
    // The new thread begins by locking mu_, which the caller holds, so it is already in running_
    // before Work looks itself up there.
    std::thread t([this] { Work(); });
    const std::thread::id id = t.get_id();
    running_.emplace(id, std::move(t));
    if (running_.size() > peak_) peak_ = running_.size();
  } catch (const std::system_error& e) {
    // Out of threads for now: the job waits for one that is running to become free.
    std::fprintf(stderr, "http: cannot start a connection thread: %s\n", e.what());
  }
}

std::vector<std::thread> ConnectionPool::TakeFinishedLocked() {
  std::vector<std::thread> done;
  done.swap(finished_);
  return done;
}

void ConnectionPool::enqueue(std::function<void()> fn) {
  std::vector<std::thread> done;
  {
    std::lock_guard lock(mu_);
    jobs_.push_back(std::move(fn));
    // Example: with 3 idle threads and a fourth job just queued, jobs outnumber idle threads, so
    // one more thread starts.
    if (idle_ < jobs_.size() && running_.size() < limits_.maxThreads) SpawnLocked();
    done = TakeFinishedLocked();
  }
  work_.notify_one();
  for (auto& t : done) t.join();
}

void ConnectionPool::shutdown() {
  std::vector<std::thread> done;
  {
    std::unique_lock lock(mu_);
    stopping_ = true;
    work_.notify_all();
    ended_.wait(lock, [&] { return running_.empty(); });
    done = TakeFinishedLocked();
  }
  for (auto& t : done) t.join();
}

ConnectionPool::Figures ConnectionPool::Read() const {
  std::lock_guard lock(mu_);
  return Figures{running_.size(), peak_, jobs_.size()};
}

void ConnectionPool::Work() {
  std::unique_lock lock(mu_);
  for (;;) {
    ++idle_;
    // woken is false only on a timeout with no job and no stop. Jobs are checked before stopping_,
    // so shutdown drains the queue first.
    const bool woken = work_.wait_for(lock, limits_.idleEnd, [&] { return stopping_ || !jobs_.empty(); });
    --idle_;
    if (!jobs_.empty()) {
      std::function<void()> job = std::move(jobs_.front());
      jobs_.pop_front();
      lock.unlock();
      try {
        job();
      } catch (...) {
        // A connection's failure must not end the thread that other connections need.
      }
      lock.lock();
      continue;
    }
    if (stopping_) break;
    if (!woken && running_.size() > limits_.keptThreads) break;
  }
  auto self = running_.find(std::this_thread::get_id());
  finished_.push_back(std::move(self->second));
  running_.erase(self);
  ended_.notify_all();
}

}  // namespace vantorix::route
