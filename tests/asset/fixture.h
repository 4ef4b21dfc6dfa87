// The fixture page tree (tests/asset/fixture) as an embedded table, library vx_asset_fixture.
#pragma once

#include <span>
#include <string>

#include "asset/table.h"

namespace vantorix::asset::fixture {

std::span<const TableEntry> Table();

// Build functions the generator names after the file's path.
Result<asset> buildIndexHtml();
Result<asset> buildImagesD1Png();

// The fixture file's bytes as they are on disk (path below the fixture directory).
inline std::string SourcePath(const std::string& rel) {
  return std::string(VANTORIX_SOURCE_DIR) + "/tests/asset/fixture/" + rel;
}

}  // namespace vantorix::asset::fixture
