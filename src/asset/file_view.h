// The file view of a mount: turns the rest of a request path into a file or a directory of an
// asset store, with the mount's fallback file. Pure functions over a read-only store; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "asset/asset_store.h"

namespace vantorix::asset {

// Lexical path cleaning: "." and ".." pieces resolved, repeated and trailing slashes removed.
// A rooted path stays rooted and ".." never climbs above its root; "" cleans to ".".
std::string CleanPath(std::string_view path);

struct ViewEntry {
  enum class Kind { NotFound, File, Dir };
  Kind kind = Kind::NotFound;
  std::string name;                   // asset name of the file or directory reached
  std::string bytes;                  // the file's content
  int64_t modTime = 0;                // the file's modification time
  std::vector<std::string> children;  // the directory's entries, sorted
};

// The mount over asset directory dir; fallback is the file name tried once inside dir when the
// requested name is neither a file nor a directory.
struct MountView {
  std::string dir;
  std::string fallback = "index.html";

  // rest is the request path below the mount's prefix, "/" for the prefix itself. It is cleaned
  // as a rooted path first, so it can never name anything outside dir; rests holding a backslash
  // or a NUL are refused as not found.
  ViewEntry Open(const AssetStore& store, std::string_view rest) const;
};

}  // namespace vantorix::asset
