/*
 * Formats a time as local date and time by writing the separator into a fixed strftime pattern.
 */
#include "common/local_time.h"

namespace vantorix::common {

std::string LocalTimeText(std::time_t t, char sep) {
  std::tm tm{};
  localtime_r(&t, &tm);
  char fmt[] = "%Y-%m-%d %H:%M:%S";
  fmt[8] = sep;
  char buf[64];
  size_t n = std::strftime(buf, sizeof buf, fmt, &tm);
  return std::string(buf, n);
}

}  // namespace vantorix::common
