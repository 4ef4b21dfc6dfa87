// state is the progress record that the page polls; the progress monitor is its only writer.
// A plain value: copy it whole under the user record's lock, never member by member.
#pragma once

#include <cstdint>

#include <nlohmann/json.hpp>

namespace vantorix::route::handler {

struct state {
  double Percent = 0;        // percent: fraction of the task's tiles saved or given up, 0..1
  int64_t TileDone = 0;      // tiledone: tiles saved
  int64_t TileErr = 0;       // tileErr: tiles given up
  bool Complete = false;     // complete: the last started run has ended
  bool Downloading = false;  // downloading: a run is going on
};

// The JSON form: the five members in the order above.
nlohmann::ordered_json StateJson(const state& s);

}  // namespace vantorix::route::handler
