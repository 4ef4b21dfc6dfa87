// Content types of the embedded files: by the name's extension, else by the first bytes.
// Pure; any thread.
#pragma once

#include <string>
#include <string_view>

namespace vantorix::asset {

std::string ContentType(std::string_view name, std::string_view content);

}  // namespace vantorix::asset
