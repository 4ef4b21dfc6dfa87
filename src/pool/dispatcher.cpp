#include "pool/dispatcher.h"

#include <utility>

namespace vantorix::pool {

Worker::Worker(std::shared_ptr<WorkerQueue> pool, std::shared_ptr<JobHandoff> jobs)
    : WorkerPool(std::move(pool)), JobChannel(std::move(jobs)) {}

Worker::~Worker() { Stop(); }

void Worker::Start() {
  if (thread_.joinable()) return;
  thread_ = std::thread([this] { loop(); });
}

void Worker::Stop() {
  JobChannel->Close();
  if (thread_.joinable()) thread_.join();
}

void Worker::loop() {
  for (;;) {
    // Registering as idle fails only when the pool is shutting down.
    if (!WorkerPool->Put(JobChannel)) return;
    std::optional<Job> job = JobChannel->Take();
    if (!job) return;  // the channel was closed: the quit signal
    try {
      (*job)();
    } catch (...) {
      // A job reports through its own means; an escaping exception must not end the worker.
    }
  }
}

std::unique_ptr<Worker> NewWorker(std::shared_ptr<WorkerQueue> pool) {
  return std::make_unique<Worker>(std::move(pool), std::make_shared<JobHandoff>());
}

Dispatcher::Dispatcher(int64_t maxWorkers, int64_t maxQueue)
    : WorkerCap(maxWorkers < 0 ? 0 : maxWorkers),
      JobQueue(std::make_shared<BoundedQueue<Job>>(maxQueue)),
      WorkerPool(std::make_shared<WorkerQueue>(WorkerCap)) {}

Dispatcher::~Dispatcher() { Stop(); }

void Dispatcher::Run() {
  std::lock_guard lock(mu_);
  if (running_ || stopped_) return;
  running_ = true;
  for (int64_t i = 0; i <= WorkerCap; ++i) {
    workers_.push_back(NewWorker(WorkerPool));
    workers_.back()->Start();
  }
  dispatcher_ = std::thread([this] { dispatch(); });
}

bool Dispatcher::Submit(Job job) { return JobQueue->Put(std::move(job)); }

void Dispatcher::dispatch() {
  for (;;) {
    std::optional<Job> job = JobQueue->Take();
    if (!job) return;
    std::optional<std::shared_ptr<JobHandoff>> idle = WorkerPool->Take();
    if (!idle) return;
    // A refused hand-off means the worker was stopped: the pool is shutting down.
    if (!(*idle)->Put(std::move(*job))) return;
  }
}

void Dispatcher::Stop() {
  std::lock_guard lock(mu_);
  if (stopped_) return;
  stopped_ = true;
  JobQueue->Close();
  WorkerPool->Close();
  if (dispatcher_.joinable()) dispatcher_.join();
  for (auto& w : workers_) w->Stop();
  workers_.clear();
}

std::unique_ptr<Dispatcher> NewDispatcher(int64_t maxWorkers, int64_t maxQueue) {
  return std::make_unique<Dispatcher>(maxWorkers, maxQueue);
}

}  // namespace vantorix::pool
