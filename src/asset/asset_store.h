// AssetStore: the table of embedded files with its directory tree, and the lookups Asset,
// AssetInfo and AssetDir. Immutable after construction, so any number of threads may look up
// at once; nothing is cached, every lookup of bytes decompresses anew.
#pragma once

#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "asset/table.h"

namespace vantorix::asset {

class AssetStore {
 public:
  AssetStore() = default;
  explicit AssetStore(std::span<const TableEntry> table);

  // The decompressed bytes of a file; backslashes in name count as "/".
  Result<std::string> Asset(std::string_view name) const;
  // The file information of a file; backslashes in name count as "/".
  Result<FileInfo> AssetInfo(std::string_view name) const;
  // The names of a directory's children, sorted; "" is the root.
  Result<std::vector<std::string>> AssetDir(std::string_view name) const;
  // Bytes and information with one decompression; errors worded as Asset's.
  Result<asset> Load(std::string_view name) const { return Build(name, "Asset"); }

 private:
  struct Node {
    BuildFunc func = nullptr;  // set for files only
    std::map<std::string, std::unique_ptr<Node>, std::less<>> children;
  };

  Result<asset> Build(std::string_view name, const char* what) const;

  std::unordered_map<std::string, BuildFunc> table_;
  Node root_;
};

}  // namespace vantorix::asset
