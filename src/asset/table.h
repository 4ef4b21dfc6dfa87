// The embedded page files' table: one build function per file, generated at build time from the
// page's build output. Build functions are pure and may be called from any thread at any time.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vantorix::asset {

// Set in FileInfo::mode for directories; the embedded files never carry it.
inline constexpr uint32_t kModeDir = 0x80000000u;

// File information of one entry, as recorded when the table was generated.
struct FileInfo {
  std::string name;     // full asset name, e.g. "build/index.html"
  int64_t size = 0;     // decompressed size in bytes
  uint32_t mode = 0;    // permission bits (0666 for every entry), plus kModeDir for directories
  int64_t modTime = 0;  // modification time, whole seconds since the Unix epoch

  bool IsDir() const { return (mode & kModeDir) != 0; }
};

// One decompressed file.
struct asset {
  std::string bytes;
  FileInfo info;
};

// A value or the error text that explains its absence.
template <class T>
struct Result {
  std::optional<T> value;
  std::string err;

  bool ok() const { return value.has_value(); }
};

using BuildFunc = Result<asset> (*)();

struct TableEntry {
  const char* name;
  BuildFunc build;
};

namespace detail {

// What a generated build function does: decompress gz and pair it with the entry's information.
Result<asset> BuildEntry(std::string_view name, std::string_view gz, int64_t size, uint32_t mode,
                         int64_t modTime);

}  // namespace detail

}  // namespace vantorix::asset
