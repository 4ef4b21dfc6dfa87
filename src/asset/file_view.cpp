#include "asset/file_view.h"

namespace vantorix::asset {

std::string CleanPath(std::string_view path) {
  if (path.empty()) return ".";
  const bool rooted = path.front() == '/';
  std::vector<std::string_view> pieces;
  size_t i = 0;
  while (i < path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    const std::string_view piece = path.substr(i, j - i);
    i = j + 1;
    if (piece.empty() || piece == ".") continue;
    if (piece == "..") {
      if (!pieces.empty() && pieces.back() != "..") {
        pieces.pop_back();
      } else if (!rooted) {
        pieces.push_back(piece);  // a relative path keeps the ".." it cannot resolve
      }
      continue;
    }
    pieces.push_back(piece);
  }
  std::string out = rooted ? "/" : "";
  for (size_t k = 0; k < pieces.size(); ++k) {
    if (k > 0) out += '/';
    out.append(pieces[k]);
  }
  return out.empty() ? "." : out;
}

namespace {

// Steps 2 and 3 of a lookup: a file if the store has bytes under name, else a directory.
ViewEntry Lookup(const AssetStore& store, const std::string& name) {
  ViewEntry e;
  if (auto file = store.Load(name); file.ok()) {
    e.kind = ViewEntry::Kind::File;
    e.name = name;
    e.bytes = std::move(file.value->bytes);
    e.modTime = file.value->info.modTime;
    return e;
  }
  if (auto children = store.AssetDir(name); children.ok()) {
    e.kind = ViewEntry::Kind::Dir;
    e.name = name;
    e.children = std::move(*children.value);
  }
  return e;
}

// dir joined with a rooted, cleaned rest; the leading "/" of the result is dropped.
std::string Join(const std::string& dir, const std::string& cleanRest) {
  std::string joined = CleanPath(dir + cleanRest);
  if (!joined.empty() && joined.front() == '/') joined.erase(0, 1);
  return joined == "." ? "" : joined;
}

}  // namespace

ViewEntry MountView::Open(const AssetStore& store, std::string_view rest) const {
  if (rest.find('\\') != std::string_view::npos || rest.find('\0') != std::string_view::npos) {
    return {};
  }
  const std::string cleanRest = CleanPath("/" + std::string(rest));
  ViewEntry e = Lookup(store, Join(dir, cleanRest));
  if (e.kind != ViewEntry::Kind::NotFound || fallback.empty()) return e;
  return Lookup(store, Join(dir, CleanPath("/" + fallback)));
}

}  // namespace vantorix::asset
