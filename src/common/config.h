// Config is the installation's settings from config.yaml; Cfg is its one instance.
// Cfg is written once on the start-up thread before any other thread exists, then only read.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace vantorix::common {

struct Config {
  std::string Port;      // port: listen address, e.g. ":8080" or "127.0.0.1:8080"
  std::string Url;       // url: scheme and host of the browser address
  std::string EmberSvr;  // emberSvr: account server base address
  std::string GoogleMp;  // googlemp: road map and label layer base address
  std::string GoogleMs;  // googlems: satellite base address
  std::string GaodeImg;  // gaodeimg: Gaode satellite base address
  std::string GaodeAno;  // gaodeano: Gaode annotation base address
  std::string Lan;       // language: exactly "en" selects English console lines

  // Settings beyond the eight above, kept out of the code on purpose.
  std::string MapKey;                // mapkey: the tile service's API key (follows "&key=")
  std::vector<std::string> Origins;  // origins: browser origins allowed to call the local API
};

extern Config Cfg;

// Decodes YAML text into a Config. Scalars are taken as written (a bare 8080 is "8080"),
// null or empty values and values of the wrong shape leave their field empty, unknown keys
// are ignored. Returns false when the text is not valid YAML or a value had the wrong shape.
bool DecodeConfig(const std::string& yaml, Config& out);

// Reads the file at path into a Config, writing the console texts of a failed load to out:
// "config load err: <error>" without a line end for an unreadable file, "error\n" for bad YAML.
Config LoadConfigFile(const std::string& path, std::ostream& out);

// Loads ./config.yaml into Cfg, reporting on standard output.
void InitConfig();

// The browser address: url followed directly by port.
std::string BrowserAddress(const Config& c);

// Origins allowed by CORS: the configured list, or by default the browser address and its
// localhost/127.0.0.1 twins.
std::vector<std::string> AllowedOrigins(const Config& c);

}  // namespace vantorix::common
