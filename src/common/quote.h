// Quote: a text in double quotes with backslash escapes, as error texts and log lines show names
// and paths. Pure; any thread.
#pragma once

#include <string>
#include <string_view>

namespace vantorix::common {

// Escapes quotes, backslashes and control characters (\n, \t, ... or \xNN); bytes that are not
// valid UTF-8 become \xNN; other characters are kept as they are.
std::string Quote(std::string_view text);

}  // namespace vantorix::common
