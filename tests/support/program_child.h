// ProgramChild runs the real program (build/vantorix) as a child process in the current working
// directory, with its own config.yaml pointing the tile services and the account server at the
// given stand-ins, a browser opener that does nothing, and its console in console-<run>.log.
// Use from one test thread; the child dies with the test process.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include <httplib.h>

namespace vantorix::testsupport {

// A port of 127.0.0.1 that was free a moment ago.
int FreePort();

// The whole content of a file; empty when it cannot be read.
std::string ReadAll(const std::filesystem::path& p);

class ProgramChild {
 public:
  ProgramChild(const std::string& tileBase, const std::string& accountBase, int run);
  ~ProgramChild();
  ProgramChild(const ProgramChild&) = delete;
  ProgramChild& operator=(const ProgramChild&) = delete;

  // True once /ping answers (about 10 s at most).
  bool Ready();
  // SIGKILL and reap; true when the program was still running until the signal (it had not
  // ended on its own).
  bool Kill();
  std::string Console() const;
  int Port() const { return port_; }
  pid_t Pid() const { return pid_; }
  // True while the child runs (it has not ended on its own or been killed).
  bool Alive();
  // A figure of /proc/<pid>/status in kB ("VmRSS", "VmHWM"; "Threads" as a count); -1 if absent.
  int64_t Status(const std::string& name) const;

  std::unique_ptr<httplib::Client> cli;

 private:
  int port_;
  pid_t pid_ = -1;
  std::string console_;
};

}  // namespace vantorix::testsupport
