// The task API's input rules: strict Base64 of the task text, decoding of the task JSON, and the
// options body. Tables of accepted and refused inputs.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "route/base64.h"
#include "route/map_info_json.h"
#include "route/options.h"

namespace vantorix::route {
namespace {

// Inputs of length 0 to 4 cover every padding case. The others add bytes 0x00 and 0xff and a task
// text, and each must decode back to the same bytes.
TEST(Base64Strict, AcceptsCanonicalTextAndRoundTrips) {
  const std::vector<std::string> inputs = {"", "a", "ab", "abc", "abcd", std::string("\0\xff\x10", 3),
                                           R"({"type":"1","minZ":3,"maxZ":5})"};
  for (const auto& in : inputs) {
    const std::string text = EncodeBase64(in);
    const auto back = DecodeBase64Strict(text);
    ASSERT_TRUE(back.has_value()) << text;
    EXPECT_EQ(*back, in) << text;
  }
  // Both checks use the standard alphabet: '?' at the end of "ab?" encodes to '/', and "+/+/"
  // decodes to the bytes 0xfb 0xff 0xbf.
  EXPECT_EQ(EncodeBase64("ab?"), "YWI/");
  EXPECT_EQ(DecodeBase64Strict("+/+/").value(), "\xfb\xff\xbf");
}

// Strict decoding needs exact '=' padding to a multiple of 4, the standard alphabet only, no
// whitespace and zero unused tail bits. For example, "YR==" ends in bits that the canonical form
// "YQ==" leaves at zero.
TEST(Base64Strict, RefusesEverythingElse) {
  struct Case {
    const char* name;
    const char* text;
  };
  const std::vector<Case> cases = {
      {"missing padding", "YQ"},
      {"length not a multiple of 4", "YWJjZ"},
      {"url-safe alphabet", "-_-_"},
      {"padding in the middle", "YQ==YQ=="},
      {"three pad characters", "Y==="},
      {"blank", "YW Jj"},
      {"line break", "YWJj\nZGVm"},
      {"non-zero tail bits", "YR=="},
      {"not base64 at all", "%%%%"},
  };
  for (const auto& c : cases) EXPECT_FALSE(DecodeBase64Strict(c.text).has_value()) << c.name;
}

// Coordinates stay text, and DbPath is kept exactly as given at this level. Unknown members such
// as "extra" are skipped.
TEST(DecodeMapInfo, ReadsMembersLikeTheTaskText) {
  const auto d = DecodeMapInfo(
      R"({"type":"2","minZ":3,"maxZ":18,"DbPath":"/etc/x.db","minLng":"1.5","maxLng":"2.5",)"
      R"("minLat":"40.1","maxLat":"39.9","lang":"zh","extra":[1,2]})");
  ASSERT_TRUE(d.ok) << d.error;
  EXPECT_EQ(d.info.Type, "2");
  EXPECT_EQ(d.info.MinZ, 3);
  EXPECT_EQ(d.info.MaxZ, 18);
  EXPECT_EQ(d.info.DbPath, "/etc/x.db");
  EXPECT_EQ(d.info.MinLng, "1.5");
  EXPECT_EQ(d.info.MaxLng, "2.5");
  EXPECT_EQ(d.info.MinLat, "40.1");
  EXPECT_EQ(d.info.MaxLat, "39.9");
  EXPECT_EQ(d.info.Language, "zh");

  // Absent and null members stay empty; `type` keeps any JSON value; keys match ignoring case.
  const auto e = DecodeMapInfo(R"({"type":{"a":[true]},"MINZ":4,"maxZ":null,"dbpath":"p"})");
  ASSERT_TRUE(e.ok) << e.error;
  EXPECT_EQ(e.info.Type.dump(), R"({"a":[true]})");
  EXPECT_EQ(e.info.MinZ, 4);
  EXPECT_EQ(e.info.MaxZ, 0);
  EXPECT_EQ(e.info.DbPath, "p");
  EXPECT_TRUE(e.info.MinLng.empty());

  const auto empty = DecodeMapInfo("{}");
  ASSERT_TRUE(empty.ok);
  EXPECT_TRUE(empty.info.Type.is_null());
  // An all-empty info serialises in the same member order and with the same values as the MapInfo
  // in the start record.
  EXPECT_EQ(MapInfoJson(empty.info).dump(),
            R"({"type":null,"minZ":0,"maxZ":0,"DbPath":"","minLng":"","maxLng":"","minLat":"","maxLat":"","lang":""})");
}

// Zooms must be integers that fit in 64 bits, and coordinates and lang must be strings. Input that
// is not a single JSON object, including "null", text with trailing garbage, or empty text, fails
// with a non-empty error.
TEST(DecodeMapInfo, RefusesWrongShapesWithAnErrorText) {
  struct Case {
    const char* name;
    const char* text;
  };
  const std::vector<Case> cases = {
      {"minZ as text", R"({"minZ":"3"})"},
      {"fractional zoom", R"({"maxZ":3.5})"},
      {"zoom beyond 64 bits", R"({"maxZ":18446744073709551616})"},
      {"coordinate as number", R"({"minLng":1.5})"},
      {"lang as bool", R"({"lang":true})"},
      {"array", "[1,2]"},
      {"null", "null"},
      {"not JSON", "{type:1}"},
      {"trailing garbage", "{} x"},
      {"empty", ""},
  };
  for (const auto& c : cases) {
    const auto d = DecodeMapInfo(c.text);
    EXPECT_FALSE(d.ok) << c.name;
    EXPECT_FALSE(d.error.empty()) << c.name;
  }
}

// ApplyOptions returns a new options value built from `start`; only members that are present
// change it. Unknown members and the read-only members totalTile and MapInfo are ignored.
TEST(ApplyOptions, AppliesPresentMembersAndKeepsTheRest) {
  const DownloaderOptions start;
  const auto a = ApplyOptions(R"({"div":4})", start);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->Divided, 4);
  EXPECT_EQ(a->WorkerMax, 128);
  EXPECT_EQ(a->CapPipe, 512);
  EXPECT_FALSE(a->AddModel);

  const auto b = ApplyOptions(
      R"({"div":20,"cap":1,"task":65536,"work":0,"rec":true,"add":true,"totalTile":9,"MapInfo":5,"x":null,"work2":"y"})",
      start);
  ASSERT_TRUE(b);
  EXPECT_EQ(b->Divided, 20);
  EXPECT_EQ(b->CapPipe, 1);
  EXPECT_EQ(b->TaskQueue, 65536);
  EXPECT_EQ(b->WorkerMax, 0);
  EXPECT_TRUE(b->Recover);
  EXPECT_TRUE(b->AddModel);

  // Null members count as absent, so the values from b are kept.
  const auto c = ApplyOptions(R"({"work":null,"rec":null})", *b);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->WorkerMax, 0);
  EXPECT_TRUE(c->Recover);
  EXPECT_TRUE(ApplyOptions("{}", start));
}

// The bounds shown by the accepted and refused cases are: div 1..1024, work 0..2048, cap at least
// 1, task at most 65536. Numbers must be plain integers, flags must be booleans, and one bad
// member refuses the whole body, even after a good one.
TEST(ApplyOptions, RefusesTheWholeBodyOnAnyFault) {
  struct Case {
    const char* name;
    const char* body;
  };
  const std::vector<Case> cases = {
      {"div 0", R"({"div":0})"},
      {"div negative", R"({"div":-3})"},
      {"div too large", R"({"div":1025})"},
      {"work negative", R"({"work":-1})"},
      {"work too large", R"({"work":2049})"},
      {"cap 0", R"({"cap":0})"},
      {"task too large", R"({"task":65537})"},
      {"div as text", R"({"div":"4"})"},
      {"div fractional", R"({"div":4.5})"},
      {"div with exponent", R"({"div":1e1})"},
      {"add as number", R"({"add":1})"},
      {"rec as text", R"({"rec":"true"})"},
      {"a good member before a bad one", R"({"div":4,"work":-5})"},
      {"array", "[]"},
      {"number", "4"},
      {"not JSON", "div=4"},
      {"empty", ""},
  };
  for (const auto& c : cases) EXPECT_FALSE(ApplyOptions(c.body, DownloaderOptions{})) << c.name;
}

}  // namespace
}  // namespace vantorix::route
