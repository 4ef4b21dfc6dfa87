// The JSON forms of a task (MapInfo): decoding the page's task text and writing the task back
// in member order. Pure functions.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "downloader/map_info.h"

namespace vantorix::route {

struct MapInfoDecode {
  bool ok = false;
  downloader::MapInfo info;  // meaningful only when ok
  std::string error;         // the parser's or the type check's text when not ok
};

// Reads JSON text into a new, empty MapInfo. Members absent (or null) stay empty or 0, `type`
// is kept as whatever JSON value it is, unknown keys are ignored, `DbPath` is read under its
// field name. Text that is not a JSON object, or a member of the wrong type (minZ given as a
// text, a coordinate given as a number, a fractional zoom), is refused with an error text.
MapInfoDecode DecodeMapInfo(const std::string& text);

// `type`, `minZ`, `maxZ`, `DbPath`, `minLng`, `maxLng`, `minLat`, `maxLat`, `lang`, in order.
nlohmann::ordered_json MapInfoJson(const downloader::MapInfo& m);

}  // namespace vantorix::route
