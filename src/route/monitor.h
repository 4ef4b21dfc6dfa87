// The progress monitor: one per start request, on a thread of its own, the only writer of the
// user record's `state`.
#pragma once

#include <chrono>

namespace vantorix::route::handler {

inline constexpr std::chrono::milliseconds kPollInterval{500};

// Every poll interval copies the counters of the record's current engine object into `state`
// (downloading); when the run hands over its finish value, prints "下载完成", writes the final
// figures with complete set and returns. A run that returns without handing a value (a task
// without tiles) ends the monitor at once with the figures it has, percent 0 when there is
// no tile to divide by.
void checkProcess();

}  // namespace vantorix::route::handler
