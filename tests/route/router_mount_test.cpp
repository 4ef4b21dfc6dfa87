// The static mounts and the icon route over the fixture page tree: files, listings, redirects,
// conditional and range requests, the fallback under /fonts/ only, and paths that try to leave
// their mount.
#include "asset/assets.h"
#include "route/http_date.h"
#include "route/router_harness.h"

namespace vantorix::routertest {
namespace {

// Reads the expected bytes from the same embedded asset store the router serves from. The asset's
// value is dereferenced without a test, so every name passed here must exist in the store.
std::string Bytes(const std::string& name) { return *asset::Asset(name).value; }
// This modification time is what the Last-Modified header must format to, and it is the base for
// the If-Modified-Since cases below.
int64_t ModTime(const std::string& name) { return asset::AssetInfo(name).value->modTime; }

// Calls Start() with no arguments once per test, so each test body talks to a running router.
class MountTest : public RouterTest {
 protected:
  // The harness setup runs before Start(), so the server is listening by the time each test body
  // sends its first request.
  void SetUp() override {
    RouterTest::SetUp();
    Start();
  }
};

// Targets are percent-decoded before lookup, so "/images/d%20(1).png" serves "build/images/d
// (1).png". The /fonts/ mount covers the page tree's root, so "/fonts/robots.txt" serves
// "build/robots.txt".
TEST_F(MountTest, FilesWithTypeAndTime) {
  struct Case {
    const char* target;
    const char* name;
    const char* type;
  } cases[] = {
      {"/images/ok.svg", "build/images/ok.svg", "image/svg+xml"},
      {"/images/d%20(1).png", "build/images/d (1).png", "image/png"},
      {"/static/css/main.css", "build/static/css/main.css", "text/css; charset=utf-8"},
      {"/static/js/main.js", "build/static/js/main.js", "text/javascript; charset=utf-8"},
      {"/static/js/main.js.map", "build/static/js/main.js.map", "text/plain; charset=utf-8"},
      {"/fonts/robots.txt", "build/robots.txt", "text/plain; charset=utf-8"},
      {"/fonts/static/css/main.css", "build/static/css/main.css", "text/css; charset=utf-8"},
  };
  for (const auto& c : cases) {
    const RawAnswer a = Do("GET", c.target);
    EXPECT_EQ(a.status, 200) << c.target;
    EXPECT_EQ(a.body, Bytes(c.name)) << c.target;
    EXPECT_EQ(a.Header("content-type"), c.type) << c.target;
    EXPECT_EQ(a.Header("last-modified"), route::FormatHttpDate(ModTime(c.name))) << c.target;
    // HEAD must report the same length as the GET body while sending no body bytes, so its
    // content-length is checked against the GET answer rather than against the asset.
    const RawAnswer head = Do("HEAD", c.target);
    EXPECT_EQ(head.status, 200) << c.target;
    EXPECT_EQ(head.body, "") << c.target;
    EXPECT_EQ(head.Header("content-length"), std::to_string(a.body.size())) << c.target;
  }
}

// Unknown names under /images/ and /static/ get a 404 with an empty body, while any unknown name
// under /fonts/ gets index.html with a 200, including directories like "/fonts/static/".
TEST_F(MountTest, MissingNamesAndTheFallbackUnderFonts) {
  struct Case {
    const char* target;
    int status;
    std::string body;
  } cases[] = {
      {"/images/nope.png", 404, ""},
      {"/static/js/main.3ec17a4e.js", 404, ""},
      {"/static/css/nope.css", 404, ""},
      {"/images/index.html", 404, ""},  // no index file under images either
      // The mount over the page's root answers the index page for names it does not have.
      {"/fonts/nope.woff2", 200, Bytes("build/index.html")},
      {"/fonts/deep/er/name", 200, Bytes("build/index.html")},
      {"/fonts/", 200, Bytes("build/index.html")},
      {"/fonts/static/", 200, Bytes("build/index.html")},
  };
  for (const auto& c : cases) {
    const RawAnswer a = Do("GET", c.target);
    EXPECT_EQ(a.status, c.status) << c.target;
    EXPECT_EQ(a.body, c.body) << c.target;
  }
  // The fallback is served as HTML even when the requested name has no extension.
  EXPECT_EQ(Do("GET", "/fonts/nope").Header("content-type"), "text/html; charset=utf-8");
}

// A directory gains its slash and keeps the query after it ("/fonts/static/css?v=2" becomes
// "/fonts/static/css/?v=2"). A file loses a trailing slash, and asking for index.html by name
// redirects to its directory.
TEST_F(MountTest, Redirects) {
  struct Case {
    const char* target;
    const char* location;
  } cases[] = {
      {"/fonts/static", "/fonts/static/"},           // a directory without its slash
      {"/fonts/static/css?v=2", "/fonts/static/css/?v=2"},
      {"/images/ok.svg/", "/images/ok.svg"},         // a file with a slash
      {"/fonts/index.html", "/fonts/"},              // the index file by name
      {"/fonts/nope/", "/fonts/nope"},               // the fallback file is a file too
  };
  for (const auto& c : cases) {
    const RawAnswer a = Do("GET", c.target);
    EXPECT_EQ(a.status, 301) << c.target;
    EXPECT_EQ(a.Header("location"), c.location) << c.target;
  }
}

// Entries are sorted by name. Each href is percent-encoded while the link text keeps the plain
// name, so "d (1).png" links to "d%20(1).png".
TEST_F(MountTest, DirectoryListingIsSortedLinks) {
  const RawAnswer a = Do("GET", "/images/");
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.Header("content-type"), "text/html; charset=utf-8");
  EXPECT_EQ(a.body,
            "<!doctype html>\n<meta name=\"viewport\" content=\"width=device-width\">\n<pre>\n"
            "<a href=\"a.png\">a.png</a>\n"
            "<a href=\"d%20(1).png\">d (1).png</a>\n"
            "<a href=\"ok.svg\">ok.svg</a>\n"
            "</pre>\n");
  const RawAnswer js = Do("GET", "/static/js/");
  // Checks only the relative order. "main.js" is a prefix of "main.js.map", so the shorter name
  // must come first.
  EXPECT_NE(js.body.find("<a href=\"main.js\">main.js</a>\n<a href=\"main.js.map\">"),
            std::string::npos)
      << js.body;
}

// A date equal to or later than the file's time gives 304, as t and t+3600 do. A date one second
// earlier gives the full file, and a header that does not parse is ignored.
TEST_F(MountTest, IfModifiedSince) {
  const std::string name = "build/static/js/main.js";
  const int64_t t = ModTime(name);
  struct Case {
    std::string since;
    int status;
  } cases[] = {
      {route::FormatHttpDate(t), 304},
      {route::FormatHttpDate(t + 3600), 304},
      {route::FormatHttpDate(t - 1), 200},
      {"not a date", 200},
  };
  for (const auto& c : cases) {
    const RawAnswer a = Do("GET", "/static/js/main.js", "If-Modified-Since: " + c.since + "\r\n");
    EXPECT_EQ(a.status, c.status) << c.since;
    if (c.status == 304) {
      EXPECT_EQ(a.body, "") << c.since;
    } else {
      EXPECT_EQ(a.body, Bytes(name)) << c.since;
    }
  }
}

TEST_F(MountTest, ByteRanges) {
  const std::string png = Bytes("build/images/a.png");
  const std::string size = std::to_string(png.size());
  struct Case {
    const char* range;
    int status;
    // The value "*" marks the multipart case, whose body is searched for parts instead of compared
    // whole.
    std::string body;  // "*" for multipart
    std::string contentRange;
  } cases[] = {
      {"bytes=0-9", 206, png.substr(0, 10), "bytes 0-9/" + size},
      {"bytes=10-", 206, png.substr(10), "bytes 10-" + std::to_string(png.size() - 1) + "/" + size},
      {"bytes=-5", 206, png.substr(png.size() - 5),
       "bytes " + std::to_string(png.size() - 5) + "-" + std::to_string(png.size() - 1) + "/" + size},
      {"bytes=5-99999", 206, png.substr(5),
       "bytes 5-" + std::to_string(png.size() - 1) + "/" + size},
      {"bytes=99999-", 416, "", "bytes */" + size},
      {"bytes=0-1,4-5", 206, "*", ""},
  };
  for (const auto& c : cases) {
    const RawAnswer a = Do("GET", "/images/a.png", std::string("Range: ") + c.range + "\r\n");
    EXPECT_EQ(a.status, c.status) << c.range;
    if (c.body == "*") {
      // rfind at position 0 is a prefix test, used because the boundary after the prefix is not
      // fixed.
      EXPECT_EQ(a.Header("content-type").rfind("multipart/byteranges; boundary=", 0), 0u) << c.range;
      EXPECT_NE(a.body.find("Content-Range: bytes 0-1/" + size), std::string::npos) << c.range;
      EXPECT_NE(a.body.find("Content-Range: bytes 4-5/" + size), std::string::npos) << c.range;
    } else {
      EXPECT_EQ(a.body, c.body) << c.range;
      EXPECT_EQ(a.Header("content-range"), c.contentRange) << c.range;
    }
  }
}

// Covers literal and percent-encoded dots, encoded slashes and backslashes, and an encoded NUL.
// Each of these must resolve to a 404 inside its own mount.
TEST_F(MountTest, PathsNeverLeaveTheirMount) {
  // "/images/" holds no index.html and "/static/js/" no css, so any of these that escaped its
  // mount would answer 200.
  for (const char* target :
       {"/images/../index.html", "/images/%2e%2e/index.html", "/images/%2E%2E/%2e%2e/index.html",
        "/images/..%2findex.html", "/images/..%2F..%2Fbuild%2Findex.html",
        "/images/..%5cindex.html", "/images/..\\index.html", "/static/js/../css/main.css",
        "/static/js/%2e%2e%2fcss%2fmain.css", "/images/ok.svg%00.txt", "/images/ok.svg%00"}) {
    const RawAnswer a = Do("GET", target);
    EXPECT_EQ(a.status, 404) << target;
    EXPECT_EQ(a.body, "") << target;
  }
  // Under /fonts/ whatever climbs out lands on the fallback, never outside the page tree.
  const RawAnswer a = Do("GET", "/fonts/..%2f..%2f..%2fetc%2fpasswd");
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.body, Bytes("build/index.html"));
}

// All three accepted forms parse to the same instant. A zone other than GMT, an unknown month, or
// text trailing the date makes the parse fail.
TEST(HttpDateTest, FormatsAndParsesTheThreeForms) {
  EXPECT_EQ(route::FormatHttpDate(1660534536), "Mon, 15 Aug 2022 03:35:36 GMT");
  for (const char* text : {"Mon, 15 Aug 2022 03:35:36 GMT", "Monday, 15-Aug-22 03:35:36 GMT",
                           "Mon Aug 15 03:35:36 2022"}) {
    EXPECT_EQ(route::ParseHttpDate(text), std::optional<std::time_t>(1660534536)) << text;
  }
  for (const char* text : {"", "yesterday", "Mon, 15 Aug 2022 03:35:36 CET",
                           "Mon, 15 Foo 2022 03:35:36 GMT", "Mon, 15 Aug 2022 03:35:36 GMT junk"}) {
    EXPECT_FALSE(route::ParseHttpDate(text).has_value()) << text;
  }
}

}  // namespace
}  // namespace vantorix::routertest
