// The browser opener: the table of opener commands by operating system and Open, which starts
// the user's browser on an address. The table is constant; Open may be called from any thread.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>

namespace vantorix::common {

// Name of the operating system the program was built for: "linux", "darwin" or "windows".
#if defined(_WIN32)
inline constexpr const char* kOperatingSystem = "windows";
#elif defined(__APPLE__)
inline constexpr const char* kOperatingSystem = "darwin";
#else
inline constexpr const char* kOperatingSystem = "linux";
#endif

// Operating system name -> the command that opens an address in the default browser.
extern const std::map<std::string, std::string> commands;

// Environment variable naming a command to run instead of the table's (tests set it so that no
// real browser starts). Like the table's commands it is run without a shell.
inline constexpr const char* kOpenerEnv = "VANTORIX_BROWSER_OPENER";

// How long Open waits for the opener to end before leaving it running: long enough to see an
// opener that fails at once, short enough that one that stays in the foreground does not hold
// up the server start.
inline constexpr std::chrono::milliseconds kOpenerWait{3000};

// Opens address in the user's browser with the opener of kOperatingSystem (or kOpenerEnv).
// Returns the error text, or nothing on success.
std::optional<std::string> Open(const std::string& address);

// Open's steps with their inputs spelled out: the table, the system name, an override command
// (empty for none) and how long to wait for the opener to end.
std::optional<std::string> OpenWith(const std::map<std::string, std::string>& table,
                                    const std::string& os, const std::string& overrideCommand,
                                    const std::string& address, std::chrono::milliseconds wait);

}  // namespace vantorix::common
