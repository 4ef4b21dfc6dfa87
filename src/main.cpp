// Vantorix: start-up. Prepares the module state, prints the banner, opens the browser, serves on
// a thread of its own and waits for Ctrl-C on the main thread.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <string>
#include <thread>

#include "asset/assets.h"
#include "asset/embedded.h"
#include "common/banner.h"
#include "common/browser_opener.h"
#include "common/config.h"
#include "config/provider.h"
#include "route/handler.h"
#include "route/router.h"

namespace {

using namespace vantorix;

// Ends the process at once: nothing but the console is flushed, no thread is stopped first (an
// interrupted download resumes from its checkpoint).
[[noreturn]] void EndProcess(int status) {
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  std::_Exit(status);
}

// The server thread: serves until the server fails, then ends the process with status 2.
void Serve(std::string port, std::string language) {
  route::Run(port);  // writes its own error text to standard error
  std::cout << common::StartFailureBlock(language) << std::flush;
  std::cerr << common::AbortLine(language) << std::flush;
  EndProcess(2);
}

}  // namespace

int main() {
  // Ctrl-C is taken by sigwait on this thread only: every thread started from here on inherits
  // the blocked mask, so no other thread is interrupted by it.
  sigset_t interrupt;
  sigemptyset(&interrupt);
  sigaddset(&interrupt, SIGINT);
  pthread_sigmask(SIG_BLOCK, &interrupt, nullptr);
  std::signal(SIGPIPE, SIG_IGN);

  // Module state, each step reading what the one before produced; the opener table `commands`
  // is a constant.
  common::InitConfig();
  config::InitProviders();
  asset::InitAssets(asset::embedded::Table());
  route::handler::InitUser();

  const common::Config& cfg = common::Cfg;
  std::cout << common::Banner(cfg.Port, static_cast<long>(getpid())) << std::flush;

  const std::string address = common::BrowserAddress(cfg);
  if (common::Open(address)) std::cout << common::OpenFailureLines(cfg.Lan, address);
  std::cout << common::WarningBlock(cfg.Lan) << std::flush;

  std::thread(Serve, cfg.Port, cfg.Lan).detach();

  int signal = 0;
  while (sigwait(&interrupt, &signal) != 0) {
  }
  std::cerr << common::ShutdownLine(std::time(nullptr)) << std::flush;
  EndProcess(0);
}
