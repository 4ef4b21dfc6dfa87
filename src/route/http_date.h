// HTTP dates ("Mon, 15 Aug 2022 03:35:36 GMT"), independent of the process locale. Pure.
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace vantorix::route {

std::string FormatHttpDate(std::time_t t);

// Accepts the three forms HTTP allows: RFC 1123, RFC 850 and asctime.
std::optional<std::time_t> ParseHttpDate(std::string_view text);

}  // namespace vantorix::route
