// config.yaml as read at start-up: the YAML decoding and what start-up derives from the result
// (the browser address, the allowed origins and the listen address of `port`).
#include <cstdint>
#include <string>

#include "common/config.h"
#include "fuzz/fuzz_check.h"
#include "route/listen_address.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string yaml(reinterpret_cast<const char*>(data), size);
  vantorix::common::Config c;
  const bool ok = vantorix::common::DecodeConfig(yaml, c);
  (void)ok;
  // Decoding the same text again gives the same record.
  vantorix::common::Config again;
  FUZZ_CHECK(vantorix::common::DecodeConfig(yaml, again) == ok);
  FUZZ_CHECK(again.Port == c.Port && again.Url == c.Url && again.EmberSvr == c.EmberSvr &&
             again.GoogleMp == c.GoogleMp && again.GoogleMs == c.GoogleMs &&
             again.GaodeImg == c.GaodeImg && again.GaodeAno == c.GaodeAno && again.Lan == c.Lan &&
             again.MapKey == c.MapKey && again.Origins == c.Origins);
  const std::string address = vantorix::common::BrowserAddress(c);
  FUZZ_CHECK(address == c.Url + c.Port);
  const auto origins = vantorix::common::AllowedOrigins(c);
  if (!c.Origins.empty()) FUZZ_CHECK(origins == c.Origins);
  const auto listen = vantorix::route::ParseListenAddress(c.Port);
  if (listen.ok) {
    FUZZ_CHECK(listen.address.port >= 0 && listen.address.port <= 65535);
  } else {
    FUZZ_CHECK(!listen.err.empty());
  }
  return 0;
}
