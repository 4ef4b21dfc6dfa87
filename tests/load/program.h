// LoadProgram: the real program (build/vantorix) as a child process in the current working
// directory, with a config.yaml that points every tile service and the account server at
// loopback stand-ins, a browser opener that does nothing, and its console in console.log. Its
// pid is exposed so that a test can read the child's memory figures. Use from one thread.
#pragma once

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

extern char** environ;

namespace vantorix::loadtest {

// A port of 127.0.0.1 that was free a moment ago.
inline int FreePort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  close(fd);
  return ntohs(addr.sin_port);
}

class LoadProgram {
 public:
  // binary: the program to run, by default the one built beside the tests.
  LoadProgram(const std::string& tileBase, const std::string& accountBase,
              std::string binary = std::string(VANTORIX_BINARY_DIR) + "/vantorix")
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
    for (const char* name : {"xdg-open", "open", "explorer"}) {
      const auto stub = std::filesystem::path("opener") / name;
      std::ofstream(stub) << "#!/bin/sh\nexit 0\n";
      std::filesystem::permissions(stub, std::filesystem::perms::owner_all);
    }
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      if (std::string_view(*e).rfind("PATH=", 0) != 0) env.emplace_back(*e);
    }
    const char* path = std::getenv("PATH");
    env.push_back("PATH=" + (std::filesystem::current_path() / "opener").string() + ":" +
                  (path ? path : "/usr/bin:/bin"));
    std::vector<char*> envp;
    for (auto& s : env) envp.push_back(s.data());
    envp.push_back(nullptr);
    char* argv[] = {binary.data(), nullptr};
    pid_ = fork();
    if (pid_ == 0) {
      // The program must not outlive a test process that dies halfway.
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      const int in = open("/dev/null", O_RDONLY);
      const int out = open("console.log", O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (in < 0 || out < 0) _exit(127);
      dup2(in, 0);
      dup2(out, 1);
      dup2(out, 2);
      execve(binary.c_str(), argv, envp.data());
      _exit(127);
    }
  }
  ~LoadProgram() { Kill(); }
  LoadProgram(const LoadProgram&) = delete;
  LoadProgram& operator=(const LoadProgram&) = delete;

  int Port() const { return port_; }
  pid_t Pid() const { return pid_; }

  // True once /ping answers (about 10 s at most).
  bool Ready() const {
    httplib::Client cli("127.0.0.1", port_);
    for (int i = 0; pid_ > 0 && i < 200; ++i) {
      if (auto r = cli.Get("/ping"); r && r->status == 200) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  // True while the child runs (it has not ended on its own).
  bool Alive() {
    if (pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) != 0) pid_ = -1;
    return pid_ > 0;
  }

  void Kill() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

  // A figure of /proc/<pid>/status in kB ("VmRSS", "VmHWM", "Threads" as a count); -1 if absent.
  int64_t Status(const std::string& name) const {
    std::ifstream f("/proc/" + std::to_string(pid_) + "/status");
    for (std::string line; std::getline(f, line);) {
      if (line.rfind(name + ":", 0) == 0) return std::strtoll(line.c_str() + name.size() + 1, nullptr, 10);
    }
    return -1;
  }

  std::string Console() const {
    std::ifstream f("console.log", std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  }

 private:
  int port_;
  pid_t pid_ = -1;
};

}  // namespace vantorix::loadtest
