// Route path patterns: literal text, ":name" for exactly one non-empty path segment, and a final
// "*name" for the rest of the path (which keeps its leading "/"). Pure; any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vantorix::route {

// True if path matches pattern; params receives the values of ":" and "*" pieces in order.
bool MatchPattern(std::string_view pattern, std::string_view path,
                  std::vector<std::string>& params);

}  // namespace vantorix::route
