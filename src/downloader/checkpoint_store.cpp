#include "downloader/checkpoint_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>

#include <nlohmann/json.hpp>

namespace vantorix::downloader {

namespace {

// Each entry is written as {"kind": "int64", "value": <n>, "expiry": null}: the kind lets a
// reader tell an integer from anything else, and a null expiry means the entry never expires.
constexpr const char* kKindInt = "int64";

std::string ErrnoText(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

std::string WriteAll(int fd, const std::string& data) {
  size_t off = 0;
  while (off < data.size()) {
    ssize_t n = ::write(fd, data.data() + off, data.size() - off);
    if (n < 0) {
      if (errno == EINTR) continue;
      return ErrnoText("write");
    }
    off += static_cast<size_t>(n);
  }
  return {};
}

std::string DirectoryOf(const std::string& path) {
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

void CheckpointStore::Load(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  nlohmann::json doc = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!doc.is_object()) return;
  std::unique_lock lock(mu_);
  for (const auto& [key, entry] : doc.items()) {
    if (!entry.is_object()) continue;
    auto kind = entry.find("kind");
    auto value = entry.find("value");
    if (kind == entry.end() || value == entry.end() || *kind != kKindInt) continue;
    if (!value->is_number_integer()) continue;
    // An unsigned value beyond the signed range is not one of ours either.
    if (value->is_number_unsigned() && value->get<uint64_t>() > uint64_t(INT64_MAX)) continue;
    auto expiry = entry.find("expiry");
    if (expiry != entry.end() && !expiry->is_null()) continue;  // we never write expiring entries
    entries_.try_emplace(key, value->get<int64_t>());
  }
}

void CheckpointStore::Set(const std::string& key, int64_t value) {
  std::unique_lock lock(mu_);
  entries_[key] = value;
}

void CheckpointStore::SetAll(const std::vector<std::pair<std::string, int64_t>>& entries) {
  std::unique_lock lock(mu_);
  for (const auto& [k, v] : entries) entries_[k] = v;
}

std::optional<int64_t> CheckpointStore::Get(const std::string& key) const {
  std::shared_lock lock(mu_);
  auto it = entries_.find(key);
  if (it == entries_.end()) return std::nullopt;
  return it->second;
}

std::string CheckpointStore::Save(const std::string& path) const {
  nlohmann::ordered_json doc = nlohmann::ordered_json::object();
  {
    std::shared_lock lock(mu_);
    for (const auto& [k, v] : entries_) doc[k] = {{"kind", kKindInt}, {"value", v}, {"expiry", nullptr}};
  }
  const std::string text = doc.dump() + "\n";
  std::string tmp = path + ".tmpXXXXXX";
  int fd = ::mkstemp(tmp.data());
  if (fd < 0) return ErrnoText("mkstemp");
  std::string err;
  if (::fchmod(fd, 0644) != 0) err = ErrnoText("fchmod");
  if (err.empty()) err = WriteAll(fd, text);
  if (err.empty() && ::fsync(fd) != 0) err = ErrnoText("fsync");
  if (::close(fd) != 0 && err.empty()) err = ErrnoText("close");
  if (err.empty() && ::rename(tmp.c_str(), path.c_str()) != 0) err = ErrnoText("rename");
  if (!err.empty()) {
    ::unlink(tmp.c_str());
    return err;
  }
  // The rename itself must reach the disk, or a crash could bring the old file back.
  int dir = ::open(DirectoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return {};
}

}  // namespace vantorix::downloader
