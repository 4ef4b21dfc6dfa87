// Tile-URL template tables, keyed by tile type (0 road map, 1 satellite, 2 labels,
// 3 Gaode satellite, 4 Gaode annotation), and the version text of the tile database rows.
// The tables are built once at start-up from Cfg and only read afterwards.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "common/config.h"

namespace vantorix::config {

using ProviderTable = std::map<int64_t, std::string>;

inline constexpr const char* VERSION = "v1.0";

extern ProviderTable PROVIDER_CN;  // used when a task's language is exactly "zh"
extern ProviderTable PROVIDER_EN;  // used for every other language

// Builds both tables from the given settings (base addresses and the API key).
ProviderTable BuildProviderCN(const common::Config& c);
ProviderTable BuildProviderEN(const common::Config& c);

// Fills PROVIDER_CN and PROVIDER_EN from common::Cfg.
void InitProviders();

// Replaces the first "{x}", the first "{y}" and the first "{z}" of a template.
std::string FillTemplate(std::string tpl, const std::string& x, const std::string& y,
                         const std::string& z);

}  // namespace vantorix::config
