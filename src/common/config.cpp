/*
 * Loads the installation settings into the global Cfg. InitConfig calls LoadConfigFile, which
 * reads the whole file with ReadWholeFile and hands the text to DecodeConfig. DecodeConfig fills
 * fields through TakeText and TakeTextList. Those helpers share one ok flag, so a badly shaped
 * value marks the decode as failed but the remaining keys are still read. AllowedOrigins and
 * BrowserAddress derive values from a finished Config.
 */
#include "common/config.h"

#include <yaml-cpp/yaml.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>

namespace vantorix::common {

Config Cfg;

namespace {

// A scalar is kept as its text; anything else leaves the field empty and marks a shape error.
void TakeText(const YAML::Node& doc, const char* key, std::string& field, bool& ok) {
  const YAML::Node v = doc[key];
  // A missing key and an explicit null both leave the field as Config{} set it, which is empty.
  if (!v || v.IsNull()) return;
  if (!v.IsScalar()) {
    ok = false;
    return;
  }
  field = v.Scalar();
}

void TakeTextList(const YAML::Node& doc, const char* key, std::vector<std::string>& field,
                  bool& ok) {
  const YAML::Node v = doc[key];
  if (!v || v.IsNull()) return;
  if (!v.IsSequence()) {
    ok = false;
    return;
  }
  // Items gather in a local vector, so a list containing any non-scalar leaves the field empty
  // instead of half filled.
  std::vector<std::string> items;
  for (const auto& item : v) {
    if (!item.IsScalar()) {
      ok = false;
      return;
    }
    items.push_back(item.Scalar());
  }
  field = std::move(items);
}

// Reads the whole file; the error text names the step that failed ("open ...", "read ...").
std::string ReadWholeFile(const std::string& path, std::string& content) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "open " + path + ": " + std::strerror(errno);
  char buf[8192];
  std::string err;
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      content.append(buf, static_cast<size_t>(n));
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      err = "read " + path + ": " + std::strerror(errno);
      break;
    }
  }
  ::close(fd);
  return err;
}

}  // namespace

bool DecodeConfig(const std::string& yaml, Config& out) {
  // Resetting first means fields absent from the text never keep stale values from the caller's
  // Config.
  out = Config{};
  YAML::Node doc;
  try {
    doc = YAML::Load(yaml);
  } catch (const YAML::Exception&) {
    return false;
  }
  // An unreadable file also arrives here as empty text, so it prints only the load error and not
  // "error".
  if (!doc || doc.IsNull()) return true;  // empty content decodes to nothing
  if (!doc.IsMap()) return false;
  bool ok = true;
  // A YAML::Exception while taking fields counts as a failed decode, and the fields already taken
  // stay in out.
  try {
    TakeText(doc, "port", out.Port, ok);
    TakeText(doc, "url", out.Url, ok);
    TakeText(doc, "emberSvr", out.EmberSvr, ok);
    TakeText(doc, "googlemp", out.GoogleMp, ok);
    TakeText(doc, "googlems", out.GoogleMs, ok);
    TakeText(doc, "gaodeimg", out.GaodeImg, ok);
    TakeText(doc, "gaodeano", out.GaodeAno, ok);
    TakeText(doc, "language", out.Lan, ok);
    TakeText(doc, "mapkey", out.MapKey, ok);
    TakeTextList(doc, "origins", out.Origins, ok);
  } catch (const YAML::Exception&) {
    return false;
  }
  return ok;
}

Config LoadConfigFile(const std::string& path, std::ostream& out) {
  std::string content;
  if (std::string err = ReadWholeFile(path, content); !err.empty()) {
    // Dropping a partial read makes an unreadable file decode as empty settings.
    content.clear();
    out << "config load err: " << err;
    out.flush();
  }
  Config c;
  if (!DecodeConfig(content, c)) out << "error" << std::endl;
  return c;
}

void InitConfig() { Cfg = LoadConfigFile("config.yaml", std::cout); }

std::string BrowserAddress(const Config& c) { return c.Url + c.Port; }

std::vector<std::string> AllowedOrigins(const Config& c) {
  if (!c.Origins.empty()) return c.Origins;
  std::vector<std::string> origins{BrowserAddress(c)};
  // The port part of the listen address, with any host written before it dropped.
  std::string port;
  if (auto colon = c.Port.rfind(':'); colon != std::string::npos) port = c.Port.substr(colon);
  for (const char* host : {"http://localhost", "http://127.0.0.1"}) {
    std::string o = host + port;
    if (o != origins.front()) origins.push_back(o);
  }
  return origins;
}

}  // namespace vantorix::common
