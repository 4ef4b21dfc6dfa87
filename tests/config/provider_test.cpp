// Tile-URL template tables and template filling.
#include <gtest/gtest.h>

#include <string>

#include "common/config.h"
#include "config/provider.h"

namespace vantorix::config {
namespace {

// The road-map and label suffixes as the tile service expects them, byte for byte.
constexpr const char* kRoadCN =
    "/maps/vt?pb=!1m5!1m4!1i{z}!2i{x}!3i{y}!4i256!2m3!1e0!2sm!3i535257774!3m17!2szh-CN!3sCN!5e1"
    "8!12m4!1e68!2m2!1sset!2sRoadmap!12m3!1e37!2m1!1ssmartmaps!12m4!1e26!2m2!1sstyles!2zcy5lOmd"
    "8cC5jOiNmZjJjNWE3MSxzLmU6bC5pfHAudjpvZmYscy5lOmwudC5mfHAuYzojZmY5N2FlZDMscy5lOmwudC5zfHAuY"
    "zojZmYyNDJmM2Uscy50OjE5fHMuZTpsLnQuZnxwLmM6I2ZmOTM5MWExLHMudDoyfHMuZTpsfHAudjpvZmYscy50OjJ"
    "8cy5lOmwudC5mfHAuYzojZmY2ZmIwZTIscy50OjQwfHMuZTpnfHAuYzojZmYyNjNjM2Yscy50OjQwfHMuZTpsLnQuZ"
    "nxwLmM6I2ZmNmI5YTc2LHMudDozfHMuZTpnfHAuYzojZmY1YjY2NzYscy50OjN8cy5lOmcuc3xwLmM6I2ZmMjEyYTM"
    "3LHMudDozfHMuZTpsLnQuZnxwLmM6I2ZmOWNhNWIzLHMudDo0OXxzLmU6Z3xwLmM6I2ZmNWQ2Nzk4fHAuczo2fHAub"
    "DotM3xwLnY6b24scy50OjQ5fHMuZTpnLnN8cC5jOiNmZjFmMjgzNSxzLnQ6NDl8cy5lOmx8cC52Om9uLHMudDo0OXx"
    "zLmU6bC5pfHAudjpvZmYscy50OjQ5fHMuZTpsLnQuZnxwLmM6I2ZmOGViNmY1LHMudDo0fHMuZTpnfHAuYzojZmYyZ"
    "jM5NDgscy50OjR8cy5lOmwuaXxwLnY6b2ZmLHMudDo2NnxzLmU6bC50LmZ8cC5jOiNmZmQ1OTU2MyxzLnQ6NnxzLmU"
    "6Z3xwLmM6I2ZmMTcyNjNjLHMudDo2fHMuZTpsLnQuZnxwLmM6I2ZmNTE1YzZkLHMudDo2fHMuZTpsLnQuc3xwLmM6I"
    "2ZmMTcyNjNj!4e0!23i1379896!23i1379903!23i1376099&key=";
// Shares the road suffix's header and language fields, so English() rewrites both the same way.
constexpr const char* kLabelCN =
    "/maps/vt?pb=!1m5!1m4!1i{z}!2i{x}!3i{y}!4i256!2m3!1e0!2sm!3i535257774!3m17!2szh-CN!3sCN!5e1"
    "8!12m4!1e68!2m2!1sset!2sRoadmapSatellite!12m3!1e37!2m1!1ssmartmaps!12m4!1e26!2m2!1sstyles!"
    "2zcy50OjJ8cy5lOmx8cC52Om9mZg!4e0!23i1379896!23i1379903!23i1376099&key=";

// Swaps the zh-CN/CN field pair for en-US/US, which has the same length, and changes only the
// first occurrence. It expects the pair to be present, because std::string::replace throws when
// find returns npos.
std::string English(std::string s) {
  const std::string cn = "!2szh-CN!3sCN";
  s.replace(s.find(cn), cn.size(), "!2sen-US!3sUS");
  return s;
}

// Each base gets its own host so every table row shows which field it was built from.
common::Config Bases() {
  common::Config c;
  c.GoogleMp = "http://mp.test";
  c.GoogleMs = "http://ms.test";
  c.GaodeImg = "http://img.test";
  c.GaodeAno = "http://ano.test";
  c.MapKey = "Rb7Qw2Ux9Mn4Kd8Zt1Gv6Hs3Lp5Yc0Fj2Ne7Wq4";
  return c;
}

// The Chinese table has five rows keyed 0 to 4. Rows 0 and 2 are GoogleMp followed by a fixed
// suffix with MapKey appended last. Row 1 uses GoogleMs, and rows 3 and 4 use GaodeImg and
// GaodeAno.
TEST(ProviderTest, ChineseTableIsByteExact) {
  const ProviderTable t = BuildProviderCN(Bases());
  const std::string key = "Rb7Qw2Ux9Mn4Kd8Zt1Gv6Hs3Lp5Yc0Fj2Ne7Wq4";
  ASSERT_EQ(t.size(), 5u);
  EXPECT_EQ(t.at(0), "http://mp.test" + std::string(kRoadCN) + key);
  EXPECT_EQ(t.at(1), "http://ms.test/vt?lyrs=s&v=883&hl=zh-CN&gl=CN&x={x}&y={y}&z={z}");
  EXPECT_EQ(t.at(2), "http://mp.test" + std::string(kLabelCN) + key);
  EXPECT_EQ(t.at(3), "http://img.test/appmaptile?lang=en&style=6&x={x}&y={y}&z={z}");
  EXPECT_EQ(t.at(4), "http://ano.test/appmaptile?x={x}&y={y}&z={z}&lang=en&size=1&scl=1&style=8");
}

// The English table keeps rows 0 to 2 only. Its row 1 carries hl=en-US and no gl parameter.
// count() is used for the missing rows because at() would throw.
TEST(ProviderTest, EnglishTableDiffersOnlyInLanguageAndHasNoGaodeRows) {
  const ProviderTable t = BuildProviderEN(Bases());
  const std::string key = "Rb7Qw2Ux9Mn4Kd8Zt1Gv6Hs3Lp5Yc0Fj2Ne7Wq4";
  ASSERT_EQ(t.size(), 3u);
  EXPECT_EQ(t.at(0), "http://mp.test" + English(kRoadCN) + key);
  EXPECT_EQ(t.at(1), "http://ms.test/vt?lyrs=s&v=883&hl=en-US&x={x}&y={y}&z={z}");
  EXPECT_EQ(t.at(2), "http://mp.test" + English(kLabelCN) + key);
  EXPECT_EQ(t.count(3), 0u);
  EXPECT_EQ(t.count(4), 0u);
  // Only the language fields change.
  EXPECT_EQ(English(kRoadCN).size(), std::string(kRoadCN).size());
  EXPECT_EQ(English(kRoadCN).find("zh-CN"), std::string::npos);
}

TEST(ProviderTest, BaseAddressesAreTakenAsWritten) {
  common::Config c;  // empty bases give relative templates; a trailing slash doubles
  c.GoogleMs = "http://ms.test/";
  const ProviderTable t = BuildProviderCN(c);
  EXPECT_EQ(t.at(1).rfind("http://ms.test//vt?", 0), 0u);
  EXPECT_EQ(t.at(3).rfind("/appmaptile?", 0), 0u);
  // No key configured: the templates end right after "&key=".
  EXPECT_TRUE(t.at(0).ends_with("&key="));
  EXPECT_TRUE(t.at(2).ends_with("&key="));
}

// InitProviders builds PROVIDER_CN and PROVIDER_EN from the global Cfg, so Cfg must be set before
// the call. Cfg is cleared afterwards so later tests start from an empty record.
TEST(ProviderTest, InitProvidersReadsCfg) {
  common::Cfg = Bases();
  InitProviders();
  EXPECT_EQ(PROVIDER_CN, BuildProviderCN(common::Cfg));
  EXPECT_EQ(PROVIDER_EN, BuildProviderEN(common::Cfg));
  common::Cfg = common::Config{};
  EXPECT_STREQ(VERSION, "v1.0");
}

// FillTemplate takes x, y, z in that order and replaces only the first {x}, {y} and {z}; later
// copies stay as they are. With "1", "2", "3", "a/{z}/{x}/{y}" becomes "a/3/1/2". A placeholder
// that is missing is simply skipped.
TEST(FillTemplateTest, ReplacesFirstOccurrenceOnly) {
  struct Case {
    const char* name;
    const char* tpl;
    const char* want;
  } cases[] = {
      {"each once", "a/{z}/{x}/{y}", "a/3/1/2"},
      {"repeated placeholders", "{x}{x}{y}{y}{z}{z}", "1{x}2{y}3{z}"},
      {"missing placeholder", "x={x}", "x=1"},
      {"no placeholders", "plain", "plain"},
      {"order in template does not matter", "{y}-{z}-{x}", "2-3-1"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FillTemplate(c.tpl, "1", "2", "3"), c.want) << c.name;
  }
  EXPECT_EQ(FillTemplate(BuildProviderCN(Bases()).at(1), "12", "34", "5"),
            "http://ms.test/vt?lyrs=s&v=883&hl=zh-CN&gl=CN&x=12&y=34&z=5");
}

}  // namespace
}  // namespace vantorix::config
