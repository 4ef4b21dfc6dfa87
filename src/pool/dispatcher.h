// Dispatcher and Worker: a fixed set of worker threads fed from a bounded job queue by one
// dispatch thread, jobs started in submission order. Submit may be called from any thread;
// Run and Stop belong to the owner (the download run) and are called once each.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "pool/bounded_queue.h"
#include "pool/handoff.h"

namespace vantorix::pool {

// A unit of work with no inputs and no result; it reports through its own means.
using Job = std::function<void()>;

using JobHandoff = Handoff<Job>;
// Idle workers, each represented by its own job channel.
using WorkerQueue = BoundedQueue<std::shared_ptr<JobHandoff>>;

class Worker {
 public:
  Worker(std::shared_ptr<WorkerQueue> pool, std::shared_ptr<JobHandoff> jobs);
  ~Worker();  // stops and joins
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  // Starts the worker loop on a thread of its own and returns at once.
  void Start();
  // Ends the worker: closing its job channel is the quit signal. A job already running is
  // finished first; Stop waits for the thread to end.
  void Stop();

  // Constant after construction.
  std::shared_ptr<WorkerQueue> WorkerPool;
  std::shared_ptr<JobHandoff> JobChannel;

 private:
  void loop();
  std::thread thread_;  // touched only by the owner's thread
};

std::unique_ptr<Worker> NewWorker(std::shared_ptr<WorkerQueue> pool);

class Dispatcher {
 public:
  Dispatcher(int64_t maxWorkers, int64_t maxQueue);
  ~Dispatcher();  // Stop()
  Dispatcher(const Dispatcher&) = delete;
  Dispatcher& operator=(const Dispatcher&) = delete;

  // Starts WorkerCap + 1 workers and the dispatch thread, then returns at once.
  void Run();
  // Puts a job on JobQueue, waiting while it is full. False once the pool is stopped.
  bool Submit(Job job);
  // Stops taking jobs, ends the dispatch thread and every worker and joins them. Jobs still
  // queued are dropped; running jobs finish first. Idempotent.
  void Stop();

  // Constant after construction. A negative cap is treated as 0 (one worker).
  const int64_t WorkerCap;
  const std::shared_ptr<BoundedQueue<Job>> JobQueue;
  const std::shared_ptr<WorkerQueue> WorkerPool;

 private:
  void dispatch();

  std::mutex mu_;                                // guards the members below
  std::vector<std::unique_ptr<Worker>> workers_;
  std::thread dispatcher_;
  bool running_ = false;
  bool stopped_ = false;
};

std::unique_ptr<Dispatcher> NewDispatcher(int64_t maxWorkers, int64_t maxQueue);

}  // namespace vantorix::pool
