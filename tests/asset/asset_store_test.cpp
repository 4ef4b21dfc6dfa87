// The asset store: lookups by name, their error texts, the directory tree, decompression faults.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "asset/asset_store.h"
#include "asset/fixture.h"
#include "asset/gunzip.h"

namespace vantorix::asset {
namespace {

// Reads a fixture file's bytes as they are on disk; these are the reference the store's
// decompressed output is compared with.
std::string ReadSource(const std::string& rel) {
  std::ifstream in(fixture::SourcePath(rel), std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Window bits of 16 + MAX_WBITS ask zlib for a gzip wrapper rather than a zlib one. The buffer is
// deflateBound plus slack so a single Z_FINISH call completes, and it is then cut to total_out.
std::string GzipOf(const std::string& data) {
  z_stream zs{};
  deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&zs, data.size()) + 32, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

class AssetStoreTest : public ::testing::Test {
 protected:
  // A fresh store over the generated fixture table for every test.
  AssetStore store_{fixture::Table()};
};

TEST_F(AssetStoreTest, AssetGivesTheFileBytes) {
  for (const char* rel : {"index.html", "favicon.ico", "images/d (1).png", "static/js/main.js"}) {
    const auto got = store_.Asset(std::string("build/") + rel);
    ASSERT_TRUE(got.ok()) << rel << ": " << got.err;
    EXPECT_EQ(*got.value, ReadSource(rel)) << rel;
  }
}

// A backslash in a name works as a path separator for both Asset and AssetInfo.
TEST_F(AssetStoreTest, BackslashesCountAsSlashes) {
  const auto got = store_.Asset("build\\index.html");
  ASSERT_TRUE(got.ok()) << got.err;
  EXPECT_EQ(*got.value, ReadSource("index.html"));
  EXPECT_TRUE(store_.AssetInfo("build\\static\\css\\main.css").ok());
}

// The name comes back as stored, the size is the uncompressed length, and the time must equal the
// stat mtime of the source file.
TEST_F(AssetStoreTest, AssetInfoRecordsNameSizeModeAndTime) {
  const auto info = store_.AssetInfo("build/images/ok.svg");
  ASSERT_TRUE(info.ok()) << info.err;
  struct stat st {};
  ASSERT_EQ(stat(fixture::SourcePath("images/ok.svg").c_str(), &st), 0);
  EXPECT_EQ(info.value->name, "build/images/ok.svg");
  EXPECT_EQ(info.value->size, static_cast<int64_t>(ReadSource("images/ok.svg").size()));
  EXPECT_EQ(info.value->mode, 0666u);
  EXPECT_FALSE(info.value->IsDir());
  // The generator runs after checkout, so the source's time is what it recorded.
  EXPECT_EQ(info.value->modTime, static_cast<int64_t>(st.st_mtime));
}

// Error texts quote the name exactly as passed, including backslashes and a leading slash. A
// directory, the empty name and an absolute path all count as not found.
TEST_F(AssetStoreTest, NotFoundTextsNameTheNameAsPassed) {
  struct Case {
    const char* name;
    std::string asset, assetInfo;
  } cases[] = {
      {"build/nope.html", "Asset build/nope.html not found", "AssetInfo build/nope.html not found"},
      {"build\\nope.html", "Asset build\\nope.html not found",
       "AssetInfo build\\nope.html not found"},
      {"build/images", "Asset build/images not found", "AssetInfo build/images not found"},
      {"", "Asset  not found", "AssetInfo  not found"},
      {"/build/index.html", "Asset /build/index.html not found",
       "AssetInfo /build/index.html not found"},
  };
  for (const auto& c : cases) {
    const auto a = store_.Asset(c.name);
    EXPECT_FALSE(a.ok()) << c.name;
    EXPECT_EQ(a.err, c.asset) << c.name;
    const auto i = store_.AssetInfo(c.name);
    EXPECT_FALSE(i.ok()) << c.name;
    EXPECT_EQ(i.err, c.assetInfo) << c.name;
  }
}

// Children are listed sorted, and the empty name is the root holding only build. A file, a
// trailing slash, a missing path or a path not starting at the root each give the Asset ... not
// found text.
TEST_F(AssetStoreTest, AssetDirWalksTheTree) {
  struct Case {
    const char* name;
    std::vector<std::string> want;  // empty: an error is expected
  } cases[] = {
      {"", {"build"}},
      {"build",
       {"favicon.ico", "images", "index.html", "robots.txt", "static"}},
      {"build/static", {"css", "js"}},
      {"build\\static", {"css", "js"}},
      {"build/images", {"a.png", "d (1).png", "ok.svg"}},
      {"build/index.html", {}},  // a file
      {"build/", {}},            // the empty last piece is no child
      {"build/nope", {}},
      {"images", {}},
  };
  for (const auto& c : cases) {
    const auto got = store_.AssetDir(c.name);
    if (c.want.empty()) {
      EXPECT_FALSE(got.ok()) << c.name;
      EXPECT_EQ(got.err, "Asset " + std::string(c.name) + " not found") << c.name;
    } else {
      ASSERT_TRUE(got.ok()) << c.name << ": " << got.err;
      EXPECT_EQ(*got.value, c.want) << c.name;
    }
  }
}

// The generated name drops the path's slashes, blank and parentheses and capitalises its pieces,
// as buildImagesD1Png shows for "d (1).png".
TEST_F(AssetStoreTest, GeneratedBuildFunctionsAreNamedAfterThePath) {
  const auto index = fixture::buildIndexHtml();
  ASSERT_TRUE(index.ok()) << index.err;
  EXPECT_EQ(index.value->info.name, "build/index.html");
  EXPECT_EQ(index.value->bytes, ReadSource("index.html"));
  const auto copy = fixture::buildImagesD1Png();
  ASSERT_TRUE(copy.ok()) << copy.err;
  EXPECT_EQ(copy.value->info.name, "build/images/d (1).png");
}

// Entries whose stored bytes are damaged in the ways a gzip reader tells apart.
const std::string& Good() {
  // A static built once, so each damaged variant below derives from the same valid member.
  static const std::string gz = GzipOf("hello, tiles\n");
  return gz;
}
// The stored bytes don't start with a gzip header.
Result<asset> BadHeader() {
  return detail::BuildEntry("build/bad.txt", "not gzip at all", 13, 0666, 0);
}
// Cutting six bytes removes part of the eight-byte gzip trailer, so the stream ends before the
// member does.
Result<asset> Truncated() {
  static const std::string gz = Good().substr(0, Good().size() - 6);
  return detail::BuildEntry("build/short.txt", gz, 13, 0666, 0);
}
// Damages only the checksum of an otherwise valid member, so inflating succeeds but verification
// fails.
Result<asset> BadChecksum() {
  static const std::string gz = [] {
    std::string s = Good();
    s[s.size() - 8] ^= 0x55;  // the CRC-32 of the trailer
    return s;
  }();
  return detail::BuildEntry("build/crc.txt", gz, 13, 0666, 0);
}
// Empty stored bytes give a bare EOF; the quote and tab in the name show how the error text
// escapes it.
Result<asset> Empty() { return detail::BuildEntry("build/\"odd\"\tname", "", 0, 0666, 0); }

// The store is built directly over a table of damaged builders instead of the fixture table.
TEST(AssetStoreFaultTest, DecompressionErrorsAreWrapped) {
  const TableEntry table[] = {{"build/bad.txt", &BadHeader},
                              {"build/short.txt", &Truncated},
                              {"build/crc.txt", &BadChecksum},
                              {"build/\"odd\"\tname", &Empty}};
  const AssetStore store(table);
  struct Case {
    std::string name, reason;
  } cases[] = {
      {"build/bad.txt", R"(Read "build/bad.txt": gzip: invalid header)"},
      {"build/short.txt", R"(Read "build/short.txt": unexpected EOF)"},
      {"build/crc.txt", R"(Read "build/crc.txt": gzip: invalid checksum)"},
      {"build/\"odd\"\tname", R"(Read "build/\"odd\"\tname": EOF)"},
  };
  // Asset and AssetInfo wrap the same gunzip reason with their own prefixes; inside the reason the
  // name is quoted, with its quote and tab escaped.
  for (const auto& c : cases) {
    EXPECT_EQ(store.Asset(c.name).err, "Asset " + c.name + " can't read by error: " + c.reason)
        << c.name;
    EXPECT_EQ(store.AssetInfo(c.name).err,
              "AssetInfo " + c.name + " can't read by error: " + c.reason)
        << c.name;
  }
}

// Gunzip reads back-to-back members and joins their output. Bytes after a member that don't start
// another gzip header are an invalid-header error, not silently ignored.
TEST(GunzipTest, ReadsConcatenatedMembersAndRefusesTrailingJunk) {
  const std::string two = GzipOf("ab") + GzipOf("cd");
  const auto both = Gunzip(two, "x");
  ASSERT_TRUE(both.ok()) << both.err;
  EXPECT_EQ(*both.value, "abcd");
  const auto junk = Gunzip(GzipOf("ab") + "trailing junk!", "x");
  EXPECT_EQ(junk.err, R"(Read "x": gzip: invalid header)");
}

}  // namespace
}  // namespace vantorix::asset
