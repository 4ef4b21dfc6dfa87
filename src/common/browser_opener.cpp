#include "common/browser_opener.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <future>
#include <thread>
#include <vector>

extern char** environ;

namespace vantorix::common {

const std::map<std::string, std::string> commands = {
    {"windows", "explorer"},
    {"darwin", "open"},
    {"linux", "xdg-open"},
};

namespace {

// Starts command with address as its only argument, without a shell. The child gets a clean
// signal mask (the parent blocks SIGINT for sigwait) and a process group of its own, so a Ctrl-C
// that stops the server does not also close the browser it opened.
std::optional<std::string> Spawn(const std::string& command, const std::string& address,
                                 pid_t& pid) {
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF |
                                      POSIX_SPAWN_SETPGROUP);
  std::vector<char*> argv{const_cast<char*>(command.c_str()), const_cast<char*>(address.c_str()),
                          nullptr};
  // glibc reports a failed exec of the child as posix_spawnp's result.
  const int rc = posix_spawnp(&pid, command.c_str(), nullptr, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return "exec: \"" + command + "\": " + std::strerror(rc);
  return std::nullopt;
}

}  // namespace

std::optional<std::string> OpenWith(const std::map<std::string, std::string>& table,
                                    const std::string& os, const std::string& overrideCommand,
                                    const std::string& address, std::chrono::milliseconds wait) {
  std::string command = overrideCommand;
  if (command.empty()) {
    const auto it = table.find(os);
    if (it == table.end()) return "don't know how to open things on " + os + " platform";
    command = it->second;
  }
  pid_t pid = 0;
  if (auto err = Spawn(command, address, pid)) return err;

  // A waiter thread reaps the child whenever it ends; Open only waits a while for its verdict.
  std::promise<int> ended;
  std::future<int> status = ended.get_future();
  std::thread([pid, ended = std::move(ended)]() mutable {
    int st = 0;
    while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
    }
    ended.set_value(st);
  }).detach();
  if (status.wait_for(wait) != std::future_status::ready) return std::nullopt;
  const int st = status.get();
  if (WIFEXITED(st) && WEXITSTATUS(st) == 0) return std::nullopt;
  if (WIFEXITED(st)) return "exit status " + std::to_string(WEXITSTATUS(st));
  if (WIFSIGNALED(st)) return std::string("signal: ") + strsignal(WTERMSIG(st));
  return "opener ended abnormally";
}

std::optional<std::string> Open(const std::string& address) {
  const char* override = std::getenv(kOpenerEnv);
  return OpenWith(commands, kOperatingSystem, override ? override : "", address, kOpenerWait);
}

}  // namespace vantorix::common
