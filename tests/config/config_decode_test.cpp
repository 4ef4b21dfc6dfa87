// Decoding config.yaml: texts as written, wrong shapes, unknown keys, and the console texts of a
// failed load.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/config.h"

namespace vantorix::common {
namespace {

// The YAML key names differ from the field names (emberSvr to EmberSvr, googlemp to GoogleMp,
// language to Lan and so on). Quoted values are kept as written, including the leading colon of
// ":8080".
TEST(DecodeConfigTest, TakesEveryKeyAsText) {
  Config c;
  ASSERT_TRUE(DecodeConfig(R"(port: ":8080"
url: "http://127.0.0.1"
emberSvr: "http://127.0.0.1:8888"
googlemp: "https://mp.test"
googlems: "https://ms.test"
gaodeimg: "http://img.test"
gaodeano: "http://ano.test"
language: "en"
mapkey: "Rb7Qw2Ux9Mn4Kd8Zt1Gv6Hs3Lp5Yc0Fj2Ne7Wq4"
origins: ["http://localhost:5173", "http://127.0.0.1:5173"]
)",
                           c));
  EXPECT_EQ(c.Port, ":8080");
  EXPECT_EQ(c.Url, "http://127.0.0.1");
  EXPECT_EQ(c.EmberSvr, "http://127.0.0.1:8888");
  EXPECT_EQ(c.GoogleMp, "https://mp.test");
  EXPECT_EQ(c.GoogleMs, "https://ms.test");
  EXPECT_EQ(c.GaodeImg, "http://img.test");
  EXPECT_EQ(c.GaodeAno, "http://ano.test");
  EXPECT_EQ(c.Lan, "en");
  EXPECT_EQ(c.MapKey, "Rb7Qw2Ux9Mn4Kd8Zt1Gv6Hs3Lp5Yc0Fj2Ne7Wq4");
  EXPECT_EQ(c.Origins, (std::vector<std::string>{"http://localhost:5173", "http://127.0.0.1:5173"}));
}

// Scalars keep their written text: 08080, 1.50, 0x1F and true are not converted. null, ~ and an
// empty value give empty text, while a quoted 'null' stays text. A list or mapping where text
// belongs makes the result false but still decodes the other keys. A malformed or non-mapping
// document is false and sets nothing, not even keys that came before the error.
TEST(DecodeConfigTest, ScalarsAndShapes) {
  struct Case {
    const char* name;
    const char* yaml;
    bool ok;           // false: the console shows "error"
    const char* port;  // the Port field afterwards
    const char* url;   // the Url field afterwards
  } cases[] = {
      {"bare number", "port: 8080\nurl: u", true, "8080", "u"},
      {"number as written", "port: 08080\nurl: 1.50", true, "08080", "1.50"},
      {"hex stays text", "port: 0x1F", true, "0x1F", ""},
      {"boolean stays text", "port: true", true, "true", ""},
      {"null", "port: null\nurl: u", true, "", "u"},
      {"tilde", "port: ~", true, "", ""},
      {"empty value", "port:\nurl: u", true, "", "u"},
      {"quoted null is text", "port: 'null'", true, "null", ""},
      {"unknown keys ignored", "colour: red\nPort: \":1\"\nurl: u", true, "", "u"},
      {"keys are case-sensitive", "PORT: \":1\"\nURL: u", true, "", ""},
      {"list where text is expected", "port: [1, 2]\nurl: u", false, "", "u"},
      {"mapping where text is expected", "port: {a: 1}\nurl: u", false, "", "u"},
      {"origins not a list", "origins: x\nport: \":1\"", false, ":1", ""},
      {"empty document", "", true, "", ""},
      {"only a comment", "# nothing\n", true, "", ""},
      {"explicit null document", "~", true, "", ""},
      {"malformed yaml", "url: u\nport: [1, 2\n", false, "", ""},
      {"bad indentation", "url: u\n  port: x\n bad", false, "", ""},
      {"a list document", "- port\n- url\n", false, "", ""},
      {"a scalar document", "just text", false, "", ""},
  };
  // A fresh Config for each case keeps one case's fields from leaking into the next.
  for (const auto& c : cases) {
    Config cfg;
    cfg.Lan = "left over";  // decoding starts from an empty record
    EXPECT_EQ(DecodeConfig(c.yaml, cfg), c.ok) << c.name;
    EXPECT_EQ(cfg.Port, c.port) << c.name;
    EXPECT_EQ(cfg.Url, c.url) << c.name;
    // Lan is empty after every case, including the failing ones, so decoding clears what the
    // record held before.
    EXPECT_EQ(cfg.Lan, "") << c.name;
  }
}

// Each test gets its own temporary directory, named by process id and test name, so parallel
// processes and tests do not share a config.yaml. Removing the directory first clears leftovers
// from an earlier crash.
class LoadConfigFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("vx-config-" + std::to_string(getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Writes the text as config.yaml in the test directory and returns that path for LoadConfigFile.
  std::string Write(const std::string& text) {
    const std::string path = (dir_ / "config.yaml").string();
    std::ofstream(path) << text;
    return path;
  }

  std::filesystem::path dir_;
};

// LoadConfigFile writes its message to the given stream and returns an empty Config when the file
// cannot be opened. This message ends without a newline, unlike the "error\n" of a decode failure.
TEST_F(LoadConfigFileTest, MissingFileReportsWithoutLineEnd) {
  const std::string path = (dir_ / "config.yaml").string();
  std::ostringstream out;
  const Config c = LoadConfigFile(path, out);
  EXPECT_EQ(out.str(), "config load err: open " + path + ": No such file or directory");
  EXPECT_EQ(c.Port, "");
  EXPECT_EQ(c.Url, "");
}

// Opening a directory succeeds but reading it fails, so this message says "read" where a missing
// file says "open".
TEST_F(LoadConfigFileTest, UnreadableFileReports) {
  const std::string path = (dir_ / "config.yaml").string();
  std::filesystem::create_directory(path);  // a directory cannot be read as a file
  std::ostringstream out;
  LoadConfigFile(path, out);
  EXPECT_EQ(out.str(), "config load err: read " + path + ": Is a directory");
}

// Malformed YAML gives the same empty Config as DecodeConfig: the port written before the broken
// value is not kept.
TEST_F(LoadConfigFileTest, BadYamlPrintsErrorLine) {
  std::ostringstream out;
  const Config c = LoadConfigFile(Write("port: \":8080\"\nurl: [\n"), out);
  EXPECT_EQ(out.str(), "error\n");
  EXPECT_EQ(c.Port, "");
}

// A wrong shape loses only that key: language becomes empty while port keeps ":8080".
TEST_F(LoadConfigFileTest, WrongShapePrintsErrorAndKeepsOtherKeys) {
  std::ostringstream out;
  const Config c = LoadConfigFile(Write("port: \":8080\"\nlanguage: [en]\n"), out);
  EXPECT_EQ(out.str(), "error\n");
  EXPECT_EQ(c.Port, ":8080");
  EXPECT_EQ(c.Lan, "");
}

// Unquoted 8080 arrives as the text "8080", and a successful load writes nothing to the stream.
TEST_F(LoadConfigFileTest, GoodFileIsSilent) {
  std::ostringstream out;
  const Config c = LoadConfigFile(Write("port: 8080\nlanguage: en\n"), out);
  EXPECT_EQ(out.str(), "");
  EXPECT_EQ(c.Port, "8080");
  EXPECT_EQ(c.Lan, "en");
}

// Builds a Config holding only the fields AllowedOrigins reads.
Config Address(const char* port, const char* url, std::vector<std::string> origins = {}) {
  Config c;
  c.Port = port;
  c.Url = url;
  c.Origins = std::move(origins);
  return c;
}

// With no configured origins, AllowedOrigins builds two from Url + Port, the given host and then
// the same with localhost. The port is appended as written, so ":8080" brings its own colon and an
// empty port adds nothing. A non-empty Origins list replaces the defaults entirely.
TEST(AllowedOriginsTest, DefaultsAndConfigured) {
  struct Case {
    const char* name;
    Config cfg;
    std::vector<std::string> want;
  } cases[] = {
      {"loopback address", Address(":8080", "http://127.0.0.1"),
       {"http://127.0.0.1:8080", "http://localhost:8080"}},
      {"empty port", Address("", "http://127.0.0.1"), {"http://127.0.0.1", "http://localhost"}},
      {"configured list wins", Address(":8080", "http://127.0.0.1", {"http://localhost:5173"}),
       {"http://localhost:5173"}},
  };
  for (const auto& c : cases) EXPECT_EQ(AllowedOrigins(c.cfg), c.want) << c.name;
}

}  // namespace
}  // namespace vantorix::common
