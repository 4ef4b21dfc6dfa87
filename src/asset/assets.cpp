/*
 * Keeps one function-local static store, replaced whole by InitAssets, and forwards the free
 * lookups to it. Lookups before InitAssets see the default, empty store.
 */
#include "asset/assets.h"

namespace vantorix::asset {

namespace {

AssetStore& Global() {
  static AssetStore store;
  return store;
}

}  // namespace

void InitAssets(std::span<const TableEntry> table) { Global() = AssetStore(table); }

const AssetStore& Store() { return Global(); }

Result<std::string> Asset(std::string_view name) { return Store().Asset(name); }
Result<FileInfo> AssetInfo(std::string_view name) { return Store().AssetInfo(name); }
Result<std::vector<std::string>> AssetDir(std::string_view name) { return Store().AssetDir(name); }

}  // namespace vantorix::asset
