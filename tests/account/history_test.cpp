/*
 * Tests two functions of the history module. CheckReport accepts one reported history entry only
 * when its JSON shape, time key and size_task value agree with the separately passed account
 * string. EncodeHistory turns an ordered list of key/value entries into Base64 JSON text. A local
 * Base64 decoder lets the tests compare the encoded output as plain JSON.
 */
#include "account/history.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <nlohmann/json.hpp>

namespace vantorix::account {
namespace {

// Base64 never decodes to more bytes than it has characters, so a buffer of text.size() is enough,
// and it is trimmed to the decoded length afterwards. On bad input a sentinel text is returned, so
// the comparison that follows fails visibly instead of throwing.
std::string FromBase64(const std::string& text) {
  std::string out(text.size(), '\0');
  size_t len = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                        &len, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0) {
    return "<not base64>";
  }
  out.resize(len);
  return out;
}

// Each value is size_task, and the size must equal the account argument, whether plain digits,
// exponent form or -1. The "3_a_b" case shows that only the first underscore separates the size,
// so the task text may hold more.
TEST(HistoryTest, AcceptsReportsAsTheProgramWritesThem) {
  const struct {
    const char* name;
    const char* history;
    const char* account;
  } cases[] = {
      {"zero growth", R"({"2024-05-01_13:45:07":"0_eyJ0eXBlIjoiMCJ9"})", "0"},
      {"plain size", R"({"2024-12-31_23:59:59":"999999_eyJ0eXBlIjoiMCJ9"})", "999999"},
      {"exponent size", R"({"2024-02-29_00:00:00":"1e+06_abc="})", "1e+06"},
      {"long exponent size", R"({"2024-02-29_00:00:00":"1.234567e+06_abc="})", "1.234567e+06"},
      {"shrunken file", R"({"2024-02-29_00:00:00":"-1_abc="})", "-1"},
      {"underscore in task text", R"({"2024-02-29_00:00:00":"3_a_b"})", "3"},
  };
  for (const auto& c : cases) {
    ReportCheck r = CheckReport(c.history, c.account);
    // ASSERT stops at the first refused case and prints its error text; an accepted entry must
    // echo the input's single key and value unchanged.
    ASSERT_TRUE(r.entry.has_value()) << c.name << ": " << r.error;
    // ordered_json reaches the single member through begin(), so the expected key and value come
    // straight from the input text.
    auto j = nlohmann::ordered_json::parse(c.history);
    EXPECT_EQ(r.entry->key, j.begin().key()) << c.name;
    EXPECT_EQ(r.entry->value, j.begin().value().get<std::string>()) << c.name;
  }
}

// Every case must give no entry and a nonempty error. The cases cover non-object JSON, anything
// but exactly one entry, keys off the YYYY-MM-DD_HH:MM:SS shape or out of range, and values that
// are not strings. They also cover a missing task, a size with a leading zero or one million in
// plain digits, blanks or line breaks in the task, a size that differs from the account, and
// oversized input.
TEST(HistoryTest, RefusesMalformedReports) {
  const struct {
    const char* name;
    std::string history;
    const char* account;
  } cases[] = {
      {"not JSON", "{oops", "1"},
      {"empty text", "", "1"},
      {"array", R"(["2024-05-01_13:45:07"])", "1"},
      {"text", R"("1_abc")", "1"},
      {"no entry", "{}", "1"},
      {"two entries", R"({"2024-05-01_13:45:07":"1_a","2024-05-01_13:45:08":"1_b"})", "1"},
      {"key with blank", R"({"2024-05-01 13:45:07":"1_a"})", "1"},
      {"key month 13", R"({"2024-13-01_13:45:07":"1_a"})", "1"},
      {"key hour 24", R"({"2024-05-01_24:00:00":"1_a"})", "1"},
      {"key short year", R"({"24-05-01_13:45:07":"1_a"})", "1"},
      {"key with suffix", R"({"2024-05-01_13:45:07x":"1_a"})", "1"},
      {"value a number", R"({"2024-05-01_13:45:07":1})", "1"},
      {"value an object", R"({"2024-05-01_13:45:07":{"a":1}})", "1"},
      {"value without underscore", R"({"2024-05-01_13:45:07":"12"})", "12"},
      {"value without task", R"({"2024-05-01_13:45:07":"12_"})", "12"},
      {"size not a number", R"({"2024-05-01_13:45:07":"twelve_abc"})", "twelve"},
      {"size with leading zero", R"({"2024-05-01_13:45:07":"012_abc"})", "012"},
      {"size one million in plain digits", R"({"2024-05-01_13:45:07":"1000000_abc"})", "1000000"},
      {"task text with blank", R"({"2024-05-01_13:45:07":"1_a b"})", "1"},
      {"task text with line break", R"({"2024-05-01_13:45:07":"1_a\nb"})", "1"},
      {"account differs from size", R"({"2024-05-01_13:45:07":"12_abc"})", "13"},
      {"too long", R"({"2024-05-01_13:45:07":"1_)" + std::string(20000, 'a') + R"("})", "1"},
  };
  for (const auto& c : cases) {
    ReportCheck r = CheckReport(c.history, c.account);
    EXPECT_FALSE(r.entry.has_value()) << c.name;
    EXPECT_FALSE(r.error.empty()) << c.name;
  }
}

// An empty list encodes to the empty string rather than to Base64 of {}.
TEST(HistoryTest, EncodesEntriesInTheOrderGiven) {
  EXPECT_EQ(EncodeHistory({}), "");
  // Keys out of sort order on purpose: the answer keeps the order of arrival.
  std::string text = FromBase64(EncodeHistory({{"2024-05-02_00:00:00", "2_b"},
                                               {"2024-05-01_00:00:00", "1_a"},
                                               {"2024-05-01_00:00:00 (2)", "3_c"}}));
  EXPECT_EQ(text, R"j({"2024-05-02_00:00:00":"2_b","2024-05-01_00:00:00":"1_a","2024-05-01_00:00:00 (2)":"3_c"})j");
}

TEST(HistoryTest, EncodedHistoryIsAsciiForByteWiseDecoders) {
  std::string text = FromBase64(EncodeHistory({{"2024-05-02_00:00:00", "2_\xC3\xA9"}}));
  EXPECT_EQ(text, R"({"2024-05-02_00:00:00":"2_\u00e9"})");
}

}  // namespace
}  // namespace vantorix::account
