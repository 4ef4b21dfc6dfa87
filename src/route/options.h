// DownloaderOptions are the six options of the next download and the rule that applies an
// options request body to them. Pure values and functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vantorix::route {

struct DownloaderOptions {
  int64_t Divided = 1;      // div: number of stages
  int64_t CapPipe = 512;    // cap: capacity of a run's tile queue
  int64_t TaskQueue = 512;  // task: capacity of the worker pool's job queue
  int64_t WorkerMax = 128;  // work: worker cap of the pool (the pool runs one more)
  bool Recover = false;     // rec: resume the interrupted task
  bool AddModel = false;    // add: new stage tables after the existing ones
};

// Accepted ranges, inclusive. The upper bounds only keep a request from asking for something
// that would exhaust the machine: every stage is a pair of tables, every worker a thread with
// an HTTP connection, every queue slot may hold a fetched tile.
inline constexpr int64_t kMaxDivided = 1024;
inline constexpr int64_t kMaxWorkers = 2048;
inline constexpr int64_t kMaxQueueCapacity = 65536;

// Applies an options body onto `current`. The body must be a JSON object; `div`, `cap`, `task`
// and `work` must be integers within their ranges (div, cap, task from 1, work from 0), `rec`
// and `add` booleans; absent or null members keep their values and other members are ignored.
// Any fault refuses the whole body (nullopt), so a refused request changes nothing.
std::optional<DownloaderOptions> ApplyOptions(const std::string& body, const DownloaderOptions& current);

}  // namespace vantorix::route
