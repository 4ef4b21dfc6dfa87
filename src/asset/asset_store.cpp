/*
 * Builds two lookup structures from the generated table and answers queries from them. One is a
 * map from full name to build function; the other is a tree with one node per path piece. Asset,
 * AssetInfo and Load all go through Build, which turns backslashes into slashes, finds the
 * function by exact name and runs it, so every call decompresses again. AssetDir instead walks the
 * tree piece by piece and only answers for directories. Both structures are filled in the
 * constructor and only read afterwards.
 */
#include "asset/asset_store.h"

#include <algorithm>

namespace vantorix::asset {

namespace {

std::string Slashes(std::string_view name) {
  std::string s(name);
  std::replace(s.begin(), s.end(), '\\', '/');
  return s;
}

// Splits at every slash and keeps empty pieces, so "a//b" gives "a", "", "b" and "" gives one
// empty piece. When no slash is left, npos as the length makes substr take the remainder.
std::vector<std::string_view> SplitPath(std::string_view s) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (;;) {
    const size_t slash = s.find('/', start);
    parts.push_back(s.substr(start, slash == std::string_view::npos ? slash : slash - start));
    if (slash == std::string_view::npos) return parts;
    start = slash + 1;
  }
}

}  // namespace

// Each name's pieces become tree nodes, created on first sight and shared by files under the same
// directory. The last node gets the build function, which marks it as a file. For a duplicate
// name, emplace keeps the first entry in table_, while the tree keeps the last.
AssetStore::AssetStore(std::span<const TableEntry> table) {
  for (const TableEntry& e : table) {
    table_.emplace(e.name, e.build);
    Node* node = &root_;
    for (std::string_view piece : SplitPath(e.name)) {
      auto it = node->children.find(piece);
      if (it == node->children.end()) {
        it = node->children.emplace(std::string(piece), std::make_unique<Node>()).first;
      }
      node = it->second.get();
    }
    node->func = e.build;
  }
}

// The error text starts with what, so callers' errors read like "Asset x not found". It quotes the
// name as passed, backslashes included. A failing build keeps the function's own error after the
// prefix.
Result<asset> AssetStore::Build(std::string_view name, const char* what) const {
  const auto it = table_.find(Slashes(name));
  if (it == table_.end()) {
    return {std::nullopt, std::string(what) + " " + std::string(name) + " not found"};
  }
  Result<asset> built = it->second();
  if (!built.ok()) {
    built.err = std::string(what) + " " + std::string(name) + " can't read by error: " + built.err;
  }
  return built;
}

Result<std::string> AssetStore::Asset(std::string_view name) const {
  Result<asset> a = Build(name, "Asset");
  if (!a.ok()) return {std::nullopt, std::move(a.err)};
  return {std::move(a.value->bytes), {}};
}

Result<FileInfo> AssetStore::AssetInfo(std::string_view name) const {
  Result<asset> a = Build(name, "AssetInfo");
  if (!a.ok()) return {std::nullopt, std::move(a.err)};
  return {std::move(a.value->info), {}};
}

Result<std::vector<std::string>> AssetStore::AssetDir(std::string_view name) const {
  const Node* node = &root_;
  if (!name.empty()) {
    const std::string path = Slashes(name);
    for (std::string_view piece : SplitPath(path)) {
      const auto it = node->children.find(piece);
      if (it == node->children.end()) {
        return {std::nullopt, "Asset " + std::string(name) + " not found"};
      }
      node = it->second.get();
    }
  }
  // Naming a file is answered as not found, since only file nodes carry a function. The empty name
  // stays at the root, which never gets one.
  if (node->func != nullptr) return {std::nullopt, "Asset " + std::string(name) + " not found"};
  std::vector<std::string> names;
  names.reserve(node->children.size());
  // std::map keeps the children ordered, so the names come out sorted.
  for (const auto& [child, _] : node->children) names.push_back(child);
  return {std::move(names), {}};
}

}  // namespace vantorix::asset
