/*
 * Builds the tile-URL template tables from the settings and fills coordinates into a template. The
 * Chinese table has five types, including Gaode's. The English table has only types 0 to 2, and
 * its Google request descriptions are derived by rewriting the language and country fields.
 * InitProviders reads Cfg, so it must follow InitConfig.
 */
#include "config/provider.h"

namespace vantorix::config {

// Both tables stay empty until InitProviders runs.
ProviderTable PROVIDER_CN;
ProviderTable PROVIDER_EN;

namespace {

// Opaque request descriptions of the tile service, sent exactly as written; the language
// and country fields ("!2s", "!3s") differ between the two tables.
constexpr const char* kRoadMapCN =
    "/maps/vt?pb=!1m5!1m4!1i{z}!2i{x}!3i{y}!4i256!2m3!1e0!2sm!3i535257774!3m17!2szh-CN!3sCN!5e18!12m4!1e68!2m2!1sset!2sRoadmap!12m3!1e37!2m1!1ssmartmaps!12m4!1e26!2m2!1sstyles!2zcy5lOmd8cC5jOiNmZjJjNWE3MSxzLmU6bC5pfHAudjpvZmYscy5lOmwudC5mfHAuYzojZmY5N2FlZDMscy5lOmwudC5zfHAuYzojZmYyNDJmM2Uscy50OjE5fHMuZTpsLnQuZnxwLmM6I2ZmOTM5MWExLHMudDoyfHMuZTpsfHAudjpvZmYscy50OjJ8cy5lOmwudC5mfHAuYzojZmY2ZmIwZTIscy50OjQwfHMuZTpnfHAuYzojZmYyNjNjM2Yscy50OjQwfHMuZTpsLnQuZnxwLmM6I2ZmNmI5YTc2LHMudDozfHMuZTpnfHAuYzojZmY1YjY2NzYscy50OjN8cy5lOmcuc3xwLmM6I2ZmMjEyYTM3LHMudDozfHMuZTpsLnQuZnxwLmM6I2ZmOWNhNWIzLHMudDo0OXxzLmU6Z3xwLmM6I2ZmNWQ2Nzk4fHAuczo2fHAubDotM3xwLnY6b24scy50OjQ5fHMuZTpnLnN8cC5jOiNmZjFmMjgzNSxzLnQ6NDl8cy5lOmx8cC52Om9uLHMudDo0OXxzLmU6bC5pfHAudjpvZmYscy50OjQ5fHMuZTpsLnQuZnxwLmM6I2ZmOGViNmY1LHMudDo0fHMuZTpnfHAuYzojZmYyZjM5NDgscy50OjR8cy5lOmwuaXxwLnY6b2ZmLHMudDo2NnxzLmU6bC50LmZ8cC5jOiNmZmQ1OTU2MyxzLnQ6NnxzLmU6Z3xwLmM6I2ZmMTcyNjNjLHMudDo2fHMuZTpsLnQuZnxwLmM6I2ZmNTE1YzZkLHMudDo2fHMuZTpsLnQuc3xwLmM6I2ZmMTcyNjNj!4e0!23i1379896!23i1379903!23i1376099&key=";
constexpr const char* kLabelCN =
    "/maps/vt?pb=!1m5!1m4!1i{z}!2i{x}!3i{y}!4i256!2m3!1e0!2sm!3i535257774!3m17!2szh-CN!3sCN!5e18!12m4!1e68!2m2!1sset!2sRoadmapSatellite!12m3!1e37!2m1!1ssmartmaps!12m4!1e26!2m2!1sstyles!2zcy50OjJ8cy5lOmx8cC52Om9mZg!4e0!23i1379896!23i1379903!23i1376099&key=";

std::string ToEnglish(std::string suffix) {
  const std::string cn = "!2szh-CN!3sCN";
  // Only the first occurrence is rewritten: "!2szh-CN!3sCN" becomes "!2sen-US!3sUS". A suffix
  // without it is returned unchanged.
  if (auto at = suffix.find(cn); at != std::string::npos) suffix.replace(at, cn.size(), "!2sen-US!3sUS");
  return suffix;
}

}  // namespace

ProviderTable BuildProviderCN(const common::Config& c) {
  // The request descriptions end in "&key=", so appending MapKey completes the query. The base
  // addresses come first, taken as written.
  return {
      {0, c.GoogleMp + kRoadMapCN + c.MapKey},
      {1, c.GoogleMs + "/vt?lyrs=s&v=883&hl=zh-CN&gl=CN&x={x}&y={y}&z={z}"},
      {2, c.GoogleMp + kLabelCN + c.MapKey},
      {3, c.GaodeImg + "/appmaptile?lang=en&style=6&x={x}&y={y}&z={z}"},
      {4, c.GaodeAno + "/appmaptile?x={x}&y={y}&z={z}&lang=en&size=1&scl=1&style=8"},
  };
}

ProviderTable BuildProviderEN(const common::Config& c) {
  // A lookup of type 3 or 4 in this table finds nothing.
  return {
      {0, c.GoogleMp + ToEnglish(kRoadMapCN) + c.MapKey},
      {1, c.GoogleMs + "/vt?lyrs=s&v=883&hl=en-US&x={x}&y={y}&z={z}"},
      {2, c.GoogleMp + ToEnglish(kLabelCN) + c.MapKey},
  };
}

void InitProviders() {
  PROVIDER_CN = BuildProviderCN(common::Cfg);
  PROVIDER_EN = BuildProviderEN(common::Cfg);
}

std::string FillTemplate(std::string tpl, const std::string& x, const std::string& y,
                         const std::string& z) {
  // Only the first occurrence of each placeholder is filled. With x 3, y 5 and z 4,
  // "x={x}&y={y}&z={z}" becomes "x=3&y=5&z=4".
  auto replaceFirst = [&tpl](const std::string& key, const std::string& value) {
    if (auto at = tpl.find(key); at != std::string::npos) tpl.replace(at, key.size(), value);
  };
  replaceFirst("{x}", x);
  replaceFirst("{y}", y);
  replaceFirst("{z}", z);
  return tpl;
}

}  // namespace vantorix::config
