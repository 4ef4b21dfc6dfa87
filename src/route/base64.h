// Standard Base64 (alphabet with "+" and "/", "=" padding), decoded strictly. Pure functions.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vantorix::route {

// Decodes text whose length is a multiple of 4, with at most two "=" at its end and zero bits
// in the unused tail of the last group. Anything else (other characters, line breaks, missing
// or misplaced padding) gives nullopt, so one task has exactly one accepted spelling.
std::optional<std::string> DecodeBase64Strict(std::string_view text);

std::string EncodeBase64(std::string_view bytes);

}  // namespace vantorix::route
