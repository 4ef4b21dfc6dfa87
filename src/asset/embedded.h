// The table generated from the page's build output (library vx_asset_embedded). Read-only data.
#pragma once

#include <span>

#include "asset/table.h"

namespace vantorix::asset::embedded {

std::span<const TableEntry> Table();

}  // namespace vantorix::asset::embedded
