// The decompression step of the embedded files: one gzip stream read to its end. Pure; any thread.
#pragma once

#include <string>
#include <string_view>

#include "asset/table.h"

namespace vantorix::asset {

// Decompresses gz; on failure the error is "Read \"<name>\": <reason>". sizeHint reserves room.
Result<std::string> Gunzip(std::string_view gz, std::string_view name, size_t sizeHint = 0);

}  // namespace vantorix::asset
