/*
 * Walks pattern and path with two cursors. Literal characters match one by one, a ':' piece takes
 * one whole path segment, and a '*' piece takes the rest of the path.
 */
#include "route/path_pattern.h"

namespace vantorix::route {

bool MatchPattern(std::string_view pattern, std::string_view path,
                  std::vector<std::string>& params) {
  params.clear();
  size_t p = 0, s = 0;
  while (p < pattern.size()) {
    const char c = pattern[p];
    if (c == ':') {
      const size_t pEnd = pattern.find('/', p);
      // The piece's name runs to the next '/' in the pattern, so "/v1/start/:uuid" on
      // "/v1/start/ab" yields "ab".
      p = pEnd == std::string_view::npos ? pattern.size() : pEnd;
      size_t sEnd = path.find('/', s);
      if (sEnd == std::string_view::npos) sEnd = path.size();
      // An empty segment, as in "/v1/start/", does not match.
      if (sEnd == s) return false;
      params.emplace_back(path.substr(s, sEnd - s));
      s = sEnd;
      continue;
    }
    if (c == '*') {
      // The catch-all follows a "/", which the value keeps.
      if (s == 0 || path[s - 1] != '/') return false;
      params.emplace_back(path.substr(s - 1));
      return true;
    }
    if (s >= path.size() || path[s] != c) return false;
    ++p;
    ++s;
  }
  // Unmatched path left over means no match.
  return s == path.size();
}

}  // namespace vantorix::route
