// Local-time texts of the tile database and the download report. Pure functions; any thread.
#pragma once

#include <ctime>
#include <string>

namespace vantorix::common {

// "YYYY-MM-DD<sep>HH:MM:SS" in local time, e.g. "2024-05-01 13:45:07" or "2024-05-01_13:45:07".
std::string LocalTimeText(std::time_t t, char sep);

}  // namespace vantorix::common
