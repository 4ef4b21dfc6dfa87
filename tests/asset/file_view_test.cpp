// The file view of a mount: path cleaning, the fallback file, and names that try to leave the
// mount's directory.
#include <gtest/gtest.h>

#include <string>

#include "asset/asset_store.h"
#include "asset/content_type.h"
#include "asset/file_view.h"
#include "asset/fixture.h"

namespace vantorix::asset {
namespace {

// The rules are lexical. Repeated slashes and "." pieces are removed, and ".." removes the piece
// before it. At the root of an absolute path ".." is dropped, while a leading ".." of a relative
// path is kept. An empty result becomes "."; a piece of three dots is an ordinary name.
TEST(CleanPathTest, Table) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"", "."},          {"/", "/"},           {"a/b", "a/b"},       {"a//b/", "a/b"},
      {"/a/./b", "/a/b"}, {"/a/../b", "/b"},    {"/../..", "/"},      {"/../../etc", "/etc"},
      {"a/../..", ".."},  {"../a", "../a"},     {"/a/b/..", "/a"},    {"./", "."},
      {"/a/...", "/a/..."},
  };
  for (const auto& c : cases) EXPECT_EQ(CleanPath(c.in), c.want) << c.in;
}

class MountViewTest : public ::testing::Test {
 protected:
  AssetStore store_{fixture::Table()};
};

// Open resolves the rest under the mount directory. The cases show ".." can never climb out of the
// mount: "/../../etc/passwd" under build resolves inside build and, not found, falls back. A
// backslash makes a name NotFound here, although the store itself treats it as a slash.
TEST_F(MountViewTest, OpensFilesDirectoriesAndTheFallback) {
  using Kind = ViewEntry::Kind;
  struct Case {
    const char* name;
    const char* dir;
    const char* rest;
    Kind kind;
    const char* resolved;
  } cases[] = {
      {"file", "build/images", "/ok.svg", Kind::File, "build/images/ok.svg"},
      {"name with blank", "build/images", "/d (1).png", Kind::File, "build/images/d (1).png"},
      {"mount root", "build/images", "/", Kind::Dir, "build/images"},
      {"dot pieces", "build/static/js", "/./x/../main.js", Kind::File, "build/static/js/main.js"},
      {"repeated slashes", "build", "//static///css//main.css", Kind::File,
       "build/static/css/main.css"},
      {"trailing slash on a directory", "build", "/static/", Kind::Dir, "build/static"},
      {"no fallback file under images", "build/images", "/nope.png", Kind::NotFound, ""},
      {"no fallback file under js", "build/static/js", "/nope.js", Kind::NotFound, ""},
      {"fallback over build", "build", "/nope/deeper", Kind::File, "build/index.html"},
      // A request can never name anything outside its mount's directory.
      {"dot-dot stays inside", "build/images", "/../index.html", Kind::NotFound, ""},
      {"many dot-dots", "build/static/js", "/../../../build/static/css/main.css", Kind::NotFound,
       ""},
      {"dot-dot to a sibling", "build/static/js", "/../css/main.css", Kind::NotFound, ""},
      {"backslash", "build/images", "/..\\index.html", Kind::NotFound, ""},
      {"backslash inside", "build/static", "/css\\main.css", Kind::NotFound, ""},
      {"dot-dot to the root under build falls back", "build", "/../../etc/passwd", Kind::File,
       "build/index.html"},
  };
  // The fallback applies only where the fallback file exists in the mount directory: build has
  // index.html, while images and js do not.
  for (const auto& c : cases) {
    const ViewEntry e = MountView{c.dir, "index.html"}.Open(store_, c.rest);
    EXPECT_EQ(e.kind, c.kind) << c.name;
    EXPECT_EQ(e.name, c.resolved) << c.name;
  }
  // The name holds a NUL byte; it must not resolve, even though its part before the NUL names a
  // real file.
  const std::string nul("/ok.svg\0.txt", 12);
  const MountView images{"build/images", "index.html"};
  EXPECT_EQ(images.Open(store_, nul).kind, Kind::NotFound);
}

// A File entry carries the store's bytes and modification time; a Dir entry lists its children
// sorted, like AssetDir.
TEST_F(MountViewTest, FileCarriesBytesAndTimeDirectoryItsSortedChildren) {
  const ViewEntry file = MountView{"build", "index.html"}.Open(store_, "/robots.txt");
  ASSERT_EQ(file.kind, ViewEntry::Kind::File);
  EXPECT_EQ(file.bytes, *store_.Asset("build/robots.txt").value);
  EXPECT_EQ(file.modTime, store_.AssetInfo("build/robots.txt").value->modTime);
  const ViewEntry dir = MountView{"build/images", "index.html"}.Open(store_, "/");
  const std::vector<std::string> want{"a.png", "d (1).png", "ok.svg"};
  EXPECT_EQ(dir.children, want);
}

// A known extension decides first, and the match ignores case. Otherwise the content is sniffed:
// text, HTML after leading blanks, bytes with control characters as octet-stream, or a PNG
// signature. A dot in a directory name is no extension.
TEST(ContentTypeTest, ByExtensionThenByContent) {
  struct Case {
    const char* name;
    std::string content;
    const char* want;
  } cases[] = {
      {"build/index.html", "<p>", "text/html; charset=utf-8"},
      {"build/static/css/main.000a7a38.css", "", "text/css; charset=utf-8"},
      {"build/static/js/main.3ec17a4e.js", "", "text/javascript; charset=utf-8"},
      {"build/manifest.json", "{}", "application/json"},
      {"build/images/a.png", "", "image/png"},
      {"build/images/bj.jpg", "", "image/jpeg"},
      {"build/images/head.gif", "", "image/gif"},
      {"build/images/ok.svg", "", "image/svg+xml"},
      {"build/favicon.ico", "", "image/x-icon"},
      {"build/IMAGES/UPPER.PNG", "", "image/png"},
      {"build/static/js/main.js.map", "{\"version\":3}", "text/plain; charset=utf-8"},
      {"build/static/js/main.js.LICENSE.txt", "MIT", "text/plain; charset=utf-8"},
      {"build/robots", "User-agent: *", "text/plain; charset=utf-8"},
      {"build/page", "  <!DOCTYPE html><html>", "text/html; charset=utf-8"},
      {"build/blob", std::string("\x01\x02\x00", 3), "application/octet-stream"},
      {"build/icon", std::string("\x89PNG\r\n\x1a\n", 8), "image/png"},
      {"build/dir.d/file", "plain", "text/plain; charset=utf-8"},
  };
  for (const auto& c : cases) EXPECT_EQ(ContentType(c.name, c.content), c.want) << c.name;
}

}  // namespace
}  // namespace vantorix::asset
