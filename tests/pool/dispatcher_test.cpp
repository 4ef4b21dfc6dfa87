/*
 * Tests of the dispatcher made by NewDispatcher(cap, queue). They check order and single
 * concurrency at cap 0, and how many jobs run, wait in the dispatcher and fill the queue before
 * Submit blocks. They also check that each job runs once under concurrent submitters, that Stop
 * waits for a running job and refuses later ones, that a stuck or throwing job leaves the pool
 * working, and that negative settings still run jobs. Gate holds jobs inside their bodies so that
 * counts can be read while they run.
 */
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "pool/dispatcher.h"

namespace vantorix::pool {
namespace {

using namespace std::chrono_literals;

// Jobs block on the gate until it opens; counts how many run at once.
struct Gate {
  std::mutex mu;
  std::condition_variable cv;
  bool open = false;
  int running = 0;
  int maxRunning = 0;
  int finished = 0;

  // Each job counts itself in and notifies before blocking, so a WaitRunning caller sees the new
  // count; the wait releases mu for the other jobs.
  Job MakeJob() {
    return [this] {
      std::unique_lock lock(mu);
      ++running;
      maxRunning = std::max(maxRunning, running);
      cv.notify_all();
      cv.wait(lock, [this] { return open; });
      --running;
      ++finished;
      cv.notify_all();
    };
  }
  // Waits for running to equal n exactly, not for at least n.
  void WaitRunning(int n) {
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return running == n; });
  }
  void WaitFinished(int n) {
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return finished == n; });
  }
  void Open() {
    std::lock_guard lock(mu);
    open = true;
    cv.notify_all();
  }
};

TEST(Dispatcher, CapZeroRunsOneJobAtATimeInSubmissionOrder) {
  auto d = NewDispatcher(0, 4);
  d->Run();
  std::mutex mu;
  std::vector<int> order;
  std::atomic<int> running{0}, maxRunning{0};
  constexpr int kJobs = 200;
  for (int i = 0; i < kJobs; ++i)
    ASSERT_TRUE(d->Submit([&, i] {
      // Raise maxRunning to now by compare-exchange; a failed exchange reloads seen, and the loop
      // ends once seen is at least now.
      int now = ++running;
      int seen = maxRunning.load();
      while (now > seen && !maxRunning.compare_exchange_weak(seen, now)) {}
      {
        std::lock_guard lock(mu);
        order.push_back(i);
      }
      --running;
    }));
  // Takes and releases the lock on each pass until all 200 jobs have recorded themselves.
  for (;;) {
    std::lock_guard lock(mu);
    if (order.size() == kJobs) break;
  }
  d->Stop();
  EXPECT_EQ(maxRunning, 1);
  for (int i = 0; i < kJobs; ++i) ASSERT_EQ(order[i], i) << "position " << i;
}

TEST(Dispatcher, CapPlusOneRunAtOnceOneWaitsInDispatcherThenQueueFills) {
  constexpr int kCap = 3, kQueue = 2;
  auto d = NewDispatcher(kCap, kQueue);
  d->Run();
  Gate gate;
  for (int i = 0; i < kCap + 1; ++i) ASSERT_TRUE(d->Submit(gate.MakeJob()));
  // With cap 3, four jobs are inside the gate together.
  gate.WaitRunning(kCap + 1);
  // One more is taken by the dispatcher and held for a worker; kQueue wait in the queue.
  ASSERT_TRUE(d->Submit(gate.MakeJob()));
  while (d->JobQueue->Size() != 0) std::this_thread::sleep_for(1ms);
  // Once the queue has emptied, the fifth job is held by the dispatcher, so these two fill the
  // queue to its size of 2.
  for (int i = 0; i < kQueue; ++i) ASSERT_TRUE(d->Submit(gate.MakeJob()));
  EXPECT_EQ(d->JobQueue->Size(), kQueue);

  std::atomic<bool> lastIn{false};
  std::thread submitter([&] {
    d->Submit(gate.MakeJob());
    lastIn = true;
  });
  // With 4 running, 1 held and 2 queued, this Submit is expected to be still blocked after 100 ms.
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(lastIn) << "a submission beyond queue + dispatcher must wait";
  {
    std::lock_guard lock(gate.mu);
    EXPECT_EQ(gate.running, kCap + 1);
  }
  gate.Open();
  submitter.join();
  // 4 running, 1 held, 2 queued and 1 from the submitter make 8; all finish once the gate opens,
  // and the peak stays 4.
  const int total = kCap + 1 + 1 + kQueue + 1;
  gate.WaitFinished(total);
  EXPECT_EQ(gate.maxRunning, kCap + 1);
  d->Stop();
}

TEST(Dispatcher, ManySubmittersEveryJobRunsOnce) {
  auto d = NewDispatcher(7, 3);
  d->Run();
  constexpr int kThreads = 4, kEach = 500;
  // Each of the 2000 jobs has its own counter at t * 500 + i, so a job run twice or never shows
  // up.
  std::vector<std::atomic<int>> runs(kThreads * kEach);
  std::atomic<int> finished{0};
  std::vector<std::thread> submitters;
  for (int t = 0; t < kThreads; ++t)
    submitters.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i)
        d->Submit([&, id = t * kEach + i] {
          ++runs[id];
          ++finished;
        });
    });
  // Submits may block on the full queue, so the joins return once every job is accepted; then poll
  // until all have finished before Stop.
  for (auto& s : submitters) s.join();
  while (finished < kThreads * kEach) std::this_thread::sleep_for(1ms);
  d->Stop();
  for (int i = 0; i < kThreads * kEach; ++i) ASSERT_EQ(runs[i], 1) << "job " << i;
}

TEST(Dispatcher, StopWaitsForRunningJobsAndRefusesLaterSubmissions) {
  auto d = NewDispatcher(1, 8);
  d->Run();
  Gate gate;
  ASSERT_TRUE(d->Submit(gate.MakeJob()));
  gate.WaitRunning(1);
  // Stop runs on its own thread because it is expected to wait for the gated job, which is
  // released 30 ms later.
  std::thread stopper([&] { d->Stop(); });
  std::this_thread::sleep_for(30ms);
  gate.Open();
  stopper.join();
  EXPECT_EQ(gate.finished, 1);
  // After Stop, Submit returns false.
  EXPECT_FALSE(d->Submit([] {}));
  d->Stop();  // idempotent
}

TEST(Dispatcher, StuckJobCostsOneWorkerAndThePoolRunsOn) {
  auto d = NewDispatcher(1, 4);  // two workers
  d->Run();
  Gate stuck;
  ASSERT_TRUE(d->Submit(stuck.MakeJob()));
  stuck.WaitRunning(1);
  std::atomic<int> done{0};
  // One worker is stuck in the gate, so all 50 quick jobs must finish on the other worker; the
  // stuck job is released before Stop.
  for (int i = 0; i < 50; ++i) ASSERT_TRUE(d->Submit([&] { ++done; }));
  while (done < 50) std::this_thread::sleep_for(1ms);
  stuck.Open();
  d->Stop();
}

TEST(Dispatcher, ThrowingJobDoesNotEndItsWorker) {
  auto d = NewDispatcher(0, 2);
  d->Run();
  std::atomic<int> done{0};
  ASSERT_TRUE(d->Submit([] { throw std::runtime_error("boom"); }));
  // This job completing on the single worker of cap 0 shows that the exception from the previous
  // job did not end that worker.
  ASSERT_TRUE(d->Submit([&] { ++done; }));
  while (done < 1) std::this_thread::sleep_for(1ms);
  d->Stop();
}

TEST(Dispatcher, NegativeSettingsRunOneWorker) {
  auto d = NewDispatcher(-4, -1);
  // A negative cap reads back as 0, and the negative queue size is accepted.
  EXPECT_EQ(d->WorkerCap, 0);
  d->Run();
  std::atomic<int> done{0};
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(d->Submit([&] { ++done; }));
  while (done < 10) std::this_thread::sleep_for(1ms);
  d->Stop();
}

}  // namespace
}  // namespace vantorix::pool
