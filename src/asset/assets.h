// The process-wide asset store, set once at start-up before the server starts and only read
// afterwards; until then it is empty and every lookup answers "not found".
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "asset/asset_store.h"

namespace vantorix::asset {

// Builds the process-wide store from a generated table. Call on the start-up thread only.
void InitAssets(std::span<const TableEntry> table);

const AssetStore& Store();

Result<std::string> Asset(std::string_view name);
Result<FileInfo> AssetInfo(std::string_view name);
Result<std::vector<std::string>> AssetDir(std::string_view name);

}  // namespace vantorix::asset
