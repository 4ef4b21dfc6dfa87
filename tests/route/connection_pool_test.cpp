// The web server's connection pool: it grows to as many threads as connections wait (up to its
// cap), threads beyond the kept ones end when idle, and shutdown runs what is queued.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "route/connection_pool.h"

namespace vantorix::route {
namespace {

using namespace std::chrono_literals;

// Jobs that hold their thread until released, as a slow connection does.
class Holder {
 public:
  std::function<void()> Job() {
    return [this] {
      std::unique_lock lock(mu_);
      ++holding_;
      ++ran_;
      changed_.notify_all();
      changed_.wait(lock, [&] { return released_; });
      --holding_;
    };
  }
  // True once n jobs hold a thread at the same time (within a generous limit).
  bool WaitHolding(int n) {
    std::unique_lock lock(mu_);
    return changed_.wait_for(lock, 10s, [&] { return holding_ >= n; });
  }
  int Holding() {
    std::lock_guard lock(mu_);
    return holding_;
  }
  void Release() {
    std::lock_guard lock(mu_);
    released_ = true;
    changed_.notify_all();
  }
  int Ran() {
    std::lock_guard lock(mu_);
    return ran_;
  }

 private:
  std::mutex mu_;
  std::condition_variable changed_;
  int holding_ = 0;  // guarded by mu_
  int ran_ = 0;      // guarded by mu_
  bool released_ = false;
};

TEST(ConnectionPoolTest, GrowsWithWaitingJobsUpToItsCap) {
  struct Case {
    const char* name;
    size_t maxThreads;
    int jobs;
    int heldAtOnce;
  } cases[] = {
      {"under the cap", 300, 200, 200},
      {"beyond the cap", 20, 60, 20},
  };
  for (const auto& c : cases) {
    ConnectionPool pool({c.maxThreads, 4, 30s});
    Holder holder;
    for (int i = 0; i < c.jobs; ++i) pool.enqueue(holder.Job());
    EXPECT_TRUE(holder.WaitHolding(c.heldAtOnce)) << c.name << ": " << holder.Holding();
    std::this_thread::sleep_for(50ms);  // room for a thread too many to show up
    EXPECT_EQ(holder.Holding(), c.heldAtOnce) << c.name;
    EXPECT_LE(pool.Read().peakThreads, c.maxThreads) << c.name;
    holder.Release();
    pool.shutdown();
    EXPECT_EQ(holder.Ran(), c.jobs) << c.name << ": queued jobs run before the pool ends";
    EXPECT_EQ(pool.Read().threads, 0u) << c.name;
  }
}

TEST(ConnectionPoolTest, IdleThreadsBeyondTheKeptOnesEnd) {
  ConnectionPool pool({100, 3, 100ms});
  Holder holder;
  for (int i = 0; i < 40; ++i) pool.enqueue(holder.Job());
  ASSERT_TRUE(holder.WaitHolding(40));
  EXPECT_GE(pool.Read().threads, 40u);
  holder.Release();
  const auto until = std::chrono::steady_clock::now() + 10s;
  while (pool.Read().threads > 3 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(20ms);
  EXPECT_EQ(pool.Read().threads, 3u);
  // The pool still serves after shrinking.
  std::atomic<bool> ran{false};
  pool.enqueue([&] { ran = true; });
  pool.shutdown();
  EXPECT_TRUE(ran);
}

TEST(ConnectionPoolTest, AJobThatThrowsDoesNotEndItsThread) {
  ConnectionPool pool({1, 1, 30s});
  std::atomic<int> after{0};
  pool.enqueue([] { throw std::runtime_error("connection failed"); });
  pool.enqueue([&] { ++after; });
  pool.shutdown();
  EXPECT_EQ(after, 1);
}

}  // namespace
}  // namespace vantorix::route
