// Request paths against the embedded files: the path is decoded as the HTTP server decodes it
// ("%2e", "%00", "%5c" and the like become bytes), routed to one of the program's mounts, and
// resolved by the mount. A name resolved outside its mount's directory is a fault (a traversal),
// and so is an answer that could split a header. Input: the request target, optionally followed
// by a line with a Range header value. The store is the test fixture page tree, in which every
// mount has files outside it.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <httplib.h>

#include "asset/asset_store.h"
#include "asset/file_view.h"
#include "asset/table.h"
#include "fuzz/fuzz_check.h"
#include "route/mount.h"
#include "route/path_pattern.h"

// The fixture page tree's table (library vx_asset_fixture).
namespace vantorix::asset::fixture {
std::span<const TableEntry> Table();
}

namespace {

using vantorix::asset::MountView;
using vantorix::asset::ViewEntry;

struct Mount {
  const char* pattern;
  MountView view;
};

// The program's mounts: prefix pattern and asset directory, with the index page as fallback.
const std::vector<Mount>& Mounts() {
  static const std::vector<Mount> mounts = {
      {"/static/css/*filepath", {"build/static/css", "index.html"}},
      {"/fonts/*filepath", {"build", "index.html"}},
      {"/images/*filepath", {"build/images", "index.html"}},
      {"/static/js/*filepath", {"build/static/js", "index.html"}},
  };
  return mounts;
}

const vantorix::asset::AssetStore& Store() {
  static const vantorix::asset::AssetStore store(vantorix::asset::fixture::Table());
  return store;
}

bool Inside(const std::string& name, const std::string& dir) {
  return name == dir || (name.size() > dir.size() && name.compare(0, dir.size(), dir) == 0 &&
                         name[dir.size()] == '/');
}

bool HeaderSafe(const std::string& value) {
  for (unsigned char c : value) {
    if (c < 0x20 || c == 0x7f) return false;
  }
  return true;
}

void CheckEntry(const ViewEntry& e, const MountView& view) {
  if (e.kind == ViewEntry::Kind::NotFound) return;
  FUZZ_CHECK(Inside(e.name, view.dir));
  // Inside by its prefix and by its pieces: no ".." step leads back out.
  FUZZ_CHECK(e.name.find("/../") == std::string::npos && !e.name.ends_with("/.."));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t cut = input.find('\n');
  const std::string target = input.substr(0, cut);
  const std::string range = cut == std::string::npos ? "" : input.substr(cut + 1);

  // The clean path never climbs out of its root, and cleaning is stable.
  const std::string clean = vantorix::asset::CleanPath("/" + target);
  FUZZ_CHECK(!clean.empty() && clean[0] == '/');
  FUZZ_CHECK(vantorix::asset::CleanPath(clean) == clean);
  FUZZ_CHECK(clean.find("/../") == std::string::npos && !clean.ends_with("/.."));

  // The store's own lookups take any name without harm; what they find is a name of the table.
  if (auto file = Store().Load(target); file.ok()) {
    FUZZ_CHECK(Store().AssetInfo(file.value->info.name).ok());
  }
  (void)Store().AssetDir(target);

  httplib::Request req;
  req.method = "GET";
  req.target = target;
  const size_t q = target.find('?');
  req.path = httplib::detail::decode_url(target.substr(0, q), false);
  httplib::Ranges ranges;
  if (!range.empty()) {
    req.set_header("Range", range);
    if (!httplib::detail::parse_range_header(range, ranges)) ranges.clear();
  }

  for (const Mount& m : Mounts()) {
    std::vector<std::string> params;
    if (!vantorix::route::MatchPattern(m.pattern, req.path, params)) continue;
    FUZZ_CHECK(params.size() == 1 && !params[0].empty() && params[0][0] == '/');
    const std::string& rest = params[0];
    CheckEntry(m.view.Open(Store(), rest), m.view);

    httplib::Response res;
    vantorix::route::ServeMount(req, res, ranges, Store(), m.view, rest);
    FUZZ_CHECK(res.status == 200 || res.status == 206 || res.status == 301 || res.status == 304 ||
               res.status == 404 || res.status == 416);
    for (const auto& [name, value] : res.headers) FUZZ_CHECK(HeaderSafe(value));
    if (res.status == 301) {
      const std::string location = res.get_header_value("Location");
      // A redirect stays on this server: a path, never "//host" or a scheme.
      FUZZ_CHECK(!location.empty() && location[0] == '/');
      FUZZ_CHECK(location.size() < 2 || location[1] != '/');
    }
    if (res.status == 200 || res.status == 206) {
      // Whatever the answer holds came from a file inside the mount.
      const ViewEntry e = m.view.Open(Store(), rest);
      FUZZ_CHECK(e.kind != ViewEntry::Kind::NotFound);
      CheckEntry(e, m.view);
    }
    break;
  }
  return 0;
}
