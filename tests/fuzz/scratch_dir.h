// A scratch directory for the life of a fuzz process: in memory (/dev/shm) where the machine has
// it, because a target may write files for every input; removed at a normal exit. One per
// process, made on first use; the targets run single-threaded, so no guard is needed.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace vantorix::fuzz {

class ScratchDir {
 public:
  explicit ScratchDir(const char* name) {
    std::error_code ec;
    std::filesystem::path base = "/dev/shm";
    if (!std::filesystem::is_directory(base, ec) || ::access(base.c_str(), W_OK) != 0) {
      base = std::filesystem::temp_directory_path();
    }
    std::string tmpl = (base / (std::string("vx-fuzz-") + name + "-XXXXXX")).string();
    if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
    dir_ = tmpl;
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& Path() const { return dir_; }

 private:
  std::filesystem::path dir_;
};

}  // namespace vantorix::fuzz
