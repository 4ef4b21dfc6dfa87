/*
 * Watches one run: each poll waits up to kPollInterval for the no-finish signal, copies the
 * engine's counters into state, and stops on a taken finish value or that signal.
 */
#include "route/monitor.h"

#include <cmath>
#include <iostream>

#include "route/user_info.h"

namespace vantorix::route::handler {

void checkProcess() {
  for (;;) {
    std::unique_lock lock(user.mu);
    const bool gaveNoFinish = user.runEnded.wait_for(lock, kPollInterval, [] { return user.runGaveNoFinish; });
    double p = 0;
    int64_t d = 0;
    int64_t e = 0;
    if (user.Downloader) std::tie(p, d, e) = user.Downloader->GetDownPercent();
    // A task without tiles divides 0 by 0; the page must always get a number.
    if (!std::isfinite(p)) p = 0;
    const bool finished = !gaveNoFinish && user.finish.TryTake().has_value();
    if (!finished && !gaveNoFinish) {
      user.state = state{p, d, e, false, true};
      continue;
    }
    if (finished) std::cout << "下载完成" << std::endl;
    user.state = state{p, d, e, true, false};
    // running is cleared only here, so start refuses a new run until this monitor has ended.
    user.running = false;
    return;
  }
}

}  // namespace vantorix::route::handler
