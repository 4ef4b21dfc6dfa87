// CheckpointStore is the resume record (./.cache): integer entries without expiry, held in
// memory and saved to its file as a whole. Thread-safe: a reader-writer lock guards the entries.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <shared_mutex>
#include <string>
#include <utility>
#include <vector>

namespace vantorix::downloader {

class CheckpointStore {
 public:
  // Merges the file's entries into the store (entries already in the store win). A missing
  // or unreadable file, and entries whose value is not an integer, are ignored.
  void Load(const std::string& path);

  void Set(const std::string& key, int64_t value);
  // Sets several entries at once, so that a save never holds only some of them.
  void SetAll(const std::vector<std::pair<std::string, int64_t>>& entries);
  std::optional<int64_t> Get(const std::string& key) const;

  // Writes every entry to path through a temp file, fsync and rename, so a crash leaves either
  // the old or the new file. Returns the error text, empty on success.
  std::string Save(const std::string& path) const;

 private:
  mutable std::shared_mutex mu_;
  std::map<std::string, int64_t> entries_;  // guarded by mu_
};

}  // namespace vantorix::downloader
