/*
 * Starts the program binary as a forked child, with a config.yaml, opener stubs and a PATH
 * prepared for tests, and gives the test an httplib client to its port. Ready polls /ping, while
 * Alive, Kill and Status read the child's state. Once Kill or Alive has reaped the child, pid_ is
 * -1 and both then report false.
 */
#include "support/program_child.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string_view>
#include <thread>
#include <vector>

extern char** environ;

namespace vantorix::testsupport {

// Binds a loopback socket to port 0 so the kernel picks a port, reads it back and closes the
// socket, so another process may take that port before the program binds it.
int FreePort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  close(fd);
  return ntohs(addr.sin_port);
}

std::string ReadAll(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

ProgramChild::ProgramChild(const std::string& tileBase, const std::string& accountBase, int run)
    : port_(FreePort()) {
  std::ofstream("config.yaml") << "port: \":" << port_ << "\"\n"
                               << "url: \"http://127.0.0.1\"\n"
                               << "emberSvr: \"" << accountBase << "\"\n"
                               << "googlemp: \"" << tileBase << "\"\n"
                               << "googlems: \"" << tileBase << "\"\n"
                               << "gaodeimg: \"" << tileBase << "\"\n"
                               << "gaodeano: \"" << tileBase << "\"\n"
                               << "language: \"en\"\n"
                               << "mapkey: \"\"\n";
  std::filesystem::create_directories("opener");
  // Stubs that exit 0 under common browser-opener names; the PATH built below puts their directory
  // first, so the program finds them before any real opener.
  for (const char* name : {"xdg-open", "open", "explorer"}) {
    const auto stub = std::filesystem::path("opener") / name;
    std::ofstream(stub) << "#!/bin/sh\nexit 0\n";
    std::filesystem::permissions(stub, std::filesystem::perms::owner_all);
  }
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e)
    if (std::string_view(*e).rfind("PATH=", 0) != 0) env.emplace_back(*e);
  const char* path = std::getenv("PATH");
  env.push_back("PATH=" + (std::filesystem::current_path() / "opener").string() + ":" +
                (path ? path : "/usr/bin:/bin"));
  std::vector<char*> envp;
  for (auto& s : env) envp.push_back(s.data());
  envp.push_back(nullptr);

  console_ = "console-" + std::to_string(run) + ".log";
  std::string binary = std::string(VANTORIX_BINARY_DIR) + "/vantorix";
  char* argv[] = {binary.data(), nullptr};
  pid_ = fork();
  if (pid_ == 0) {
    // The program must not outlive a test process that dies halfway.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    const int in = open("/dev/null", O_RDONLY);
    const int out = open(console_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The child exits with 127 if the console cannot be opened or execve fails.
    if (in < 0 || out < 0) _exit(127);
    dup2(in, 0);
    dup2(out, 1);
    dup2(out, 2);
    execve(binary.c_str(), argv, envp.data());
    _exit(127);
  }
  cli = std::make_unique<httplib::Client>("127.0.0.1", port_);
  cli->set_read_timeout(30, 0);
}

ProgramChild::~ProgramChild() { Kill(); }

bool ProgramChild::Ready() {
  // At most 200 tries 50 ms apart, about 10 s; a failed fork leaves pid_ at -1 and returns false
  // at once.
  for (int i = 0; pid_ > 0 && i < 200; ++i) {
    if (auto r = cli->Get("/ping"); r && r->status == 200) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

bool ProgramChild::Kill() {
  if (pid_ <= 0) return false;
  kill(pid_, SIGKILL);
  int status = 0;
  waitpid(pid_, &status, 0);
  pid_ = -1;
  // A child that had already exited on its own leaves a normal exit status, so the result is false
  // for it.
  return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

std::string ProgramChild::Console() const { return ReadAll(console_); }

bool ProgramChild::Alive() {
  // waitpid with WNOHANG returns 0 while the child runs; any other result means it has ended and
  // been reaped or cannot be waited for, and pid_ is cleared.
  if (pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) != 0) pid_ = -1;
  return pid_ > 0;
}

int64_t ProgramChild::Status(const std::string& name) const {
  std::ifstream f("/proc/" + std::to_string(pid_) + "/status");
  for (std::string line; std::getline(f, line);) {
    // strtoll skips the whitespace after the colon and stops at the unit, so "VmRSS:   5120 kB"
    // gives 5120; an unreadable status file also yields -1.
    if (line.rfind(name + ":", 0) == 0) return std::strtoll(line.c_str() + name.size() + 1, nullptr, 10);
  }
  return -1;
}

}  // namespace vantorix::testsupport
