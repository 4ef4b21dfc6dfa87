// The download report: size text, body layout, the request the account server receives, and the
// time limit against a server that never answers.
#include "common/report.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <optional>

#include <nlohmann/json.hpp>

#include "common/config.h"
#include "common/local_time.h"
#include "support/account_standin.h"

namespace vantorix::common {
namespace {

using namespace std::chrono_literals;
using testsupport::AccountStandin;

// Bytes in one MiB (2^20), so the size cases below can be written as whole MiB counts.
constexpr double kMiB = 1048576.0;

// SizeText takes the size after the download first and the earlier size second, divides the growth
// by kMiB and rounds up. Worked cases: 10 MiB to 13.2 MiB grows 3.2 and gives "4", and 5242881
// bytes is 5 MiB plus one byte and gives "6". A shrink of 100 bytes rounds up to zero and prints
// "0" with no minus sign. From 1,000,000 MiB the text switches to exponent form.
TEST(ReportTest, SizeTextIsTheGrowthInMiBRoundedUpInShortestForm) {
  struct Case {
    const char* name;
    double pre, after;
    const char* text;
  };
  const std::vector<Case> cases = {
      {"no growth", 1000, 1000, "0"},
      {"one byte", 0, 1, "1"},
      {"exactly 5 MiB", 0, 5242880, "5"},
      {"5 MiB and a byte", 0, 5242881, "6"},
      {"10 MiB to 13.2 MiB", 10 * kMiB, 13.2 * kMiB, "4"},
      {"12 MiB from an existing file", 3 * kMiB, 15 * kMiB, "12"},
      {"just below the exponent form", 0, 999999 * kMiB, "999999"},
      {"1,000,000 MiB", 0, 1e6 * kMiB, "1e+06"},
      {"1,234,567 MiB", 0, 1234567 * kMiB, "1.234567e+06"},
      {"the file shrank a little", 500, 400, "0"},
      {"the file shrank by 3 MiB", 5 * kMiB, 2 * kMiB, "-3"},
  };
  // The arguments go in as (after, pre), the reverse of the order of the Case fields.
  for (const Case& c : cases) EXPECT_EQ(SizeText(c.after, c.pre), c.text) << c.name;
}

// The exponent form is used when the decimal exponent is below -4 or at least 6. The exponent
// always has at least two digits, as in "1e-05". Digits are the fewest that give back the same
// double, not a fixed six: 123456.5 keeps seven digits and 1/3 prints sixteen.
TEST(ReportTest, ShortestNumberTextFollowsTheGFormRules) {
  const std::vector<std::pair<double, const char*>> cases = {
      {0.5, "0.5"},     {100, "100"},          {123456.5, "123456.5"}, {1e-4, "0.0001"},
      {1e-5, "1e-05"},  {2.5e7, "2.5e+07"},    {1e21, "1e+21"},        {1e100, "1e+100"},
      {-2, "-2"},       {0.1, "0.1"},          {1.0 / 3, "0.3333333333333333"},
  };
  for (const auto& [v, text] : cases) EXPECT_EQ(ShortestNumberText(v), text) << v;
}

// Runs the body with the local time zone set to tz.
class TimeZone {
 public:
  // The earlier TZ value is saved so the destructor can put it back. tzset() is needed because
  // localtime reads TZ only when the zone is set up again.
  explicit TimeZone(const char* tz) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    setenv("TZ", tz, 1);
    tzset();
  }
  // If no TZ was set before, it is removed rather than set to empty. tzset() again makes the
  // restored zone take effect.
  ~TimeZone() {
    if (old_) setenv("TZ", old_->c_str(), 1); else unsetenv("TZ");
    tzset();
  }

 private:
  // Empty when TZ was unset at construction.
  std::optional<std::string> old_;
};

// LocalTimeText(seconds, sep) puts sep between the date and the time. HistoryText builds a
// one-member JSON object: the key is the '_' form of the time and the value is account + "_" + the
// given text. '+', '/' and '=' pass through unescaped. "CST-8" is POSIX TZ syntax for eight hours
// east of UTC, so 13:45:07 UTC shows as 21:45:07.
TEST(ReportTest, LocalTimeTextsAndHistoryEntry) {
  TimeZone tz("UTC");
  EXPECT_EQ(LocalTimeText(0, ' '), "1970-01-01 00:00:00");
  EXPECT_EQ(LocalTimeText(1714571107, ' '), "2024-05-01 13:45:07");
  EXPECT_EQ(HistoryText(1714571107, "12", "eyJ0eXBlIjoiMiJ9+/="), R"({"2024-05-01_13:45:07":"12_eyJ0eXBlIjoiMiJ9+/="})");
  // The zones nest: east is destroyed first and brings back UTC, then tz brings back the zone the
  // test started with.
  TimeZone east("CST-8");
  EXPECT_EQ(LocalTimeText(1714571107, '_'), "2024-05-01_21:45:07");
}

// The fields are history text, account and uuid, emitted in that order with no spaces. Because
// history is carried as a JSON string, its own escapes are escaped again: the \" inside becomes
// \\\".
TEST(ReportTest, BodyIsCompactJsonWithMembersInOrder) {
  Body b{R"({"2024-05-01_13:45:07":"3_ab\"c"})", "3", "user-1"};
  EXPECT_EQ(b.ToJson(),
            R"({"history":"{\"2024-05-01_13:45:07\":\"3_ab\\\"c\"}","account":"3","uuid":"user-1"})");
}

// "YYYY-MM-DD_HH:MM:SS"
bool HasTimeKeyForm(const std::string& k) {
  // Each 'd' must be a digit and every other character must match the form exactly. Only the shape
  // is checked, not whether the date exists.
  const std::string form = "dddd-dd-dd_dd:dd:dd";
  if (k.size() != form.size()) return false;
  for (size_t i = 0; i < k.size(); ++i) {
    if (form[i] == 'd' ? !std::isdigit(static_cast<unsigned char>(k[i])) : k[i] != form[i]) return false;
  }
  return true;
}

// Cfg is global and the tests point EmberSvr at their own server, so each test restores the whole
// record afterwards.
class ReportSendTest : public ::testing::Test {
 protected:
  void SetUp() override { saved_ = Cfg; }
  void TearDown() override { Cfg = saved_; }
  Config saved_;
};

// UdataDowloadInfo(uuid, account, text) posts the Body to Cfg.EmberSvr. A successful send prints
// nothing, and with no token argument no Authorization header is sent.
TEST_F(ReportSendTest, AccountServerReceivesTheReport) {
  AccountStandin account;
  Cfg.EmberSvr = account.BaseUrl();
  ::testing::internal::CaptureStdout();
  UdataDowloadInfo("u-42", "7", "eyJtaW5aIjozfQ==");
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "");
  auto reports = account.Reports();
  ASSERT_EQ(reports.size(), 1u);
  const auto& r = reports[0];
  EXPECT_EQ(r.headers.find("Content-Type")->second, "application/json");
  EXPECT_EQ(r.headers.count("Authorization"), 0u);

  // ordered_json keeps the members in the order they arrived, so the key order can be compared;
  // plain nlohmann::json would sort them.
  auto body = nlohmann::ordered_json::parse(r.body);
  std::vector<std::string> keys;
  for (auto it = body.begin(); it != body.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"history", "account", "uuid"}));
  EXPECT_EQ(body["account"], "7");
  EXPECT_EQ(body["uuid"], "u-42");
  EXPECT_EQ(r.body.find(' '), std::string::npos) << "compact";
  // The history member is JSON text inside a string, so it is parsed a second time.
  auto history = nlohmann::ordered_json::parse(body["history"].get<std::string>());
  ASSERT_EQ(history.size(), 1u);
  EXPECT_TRUE(HasTimeKeyForm(history.begin().key())) << history.begin().key();
  std::string value = history.begin().value();
  EXPECT_EQ(value, "7_eyJtaW5aIjozfQ==");
  // The part of the history value before the first '_' must be the same account text as the body's
  // account member.
  EXPECT_EQ(value.substr(0, value.find('_')), body["account"]);
}

TEST_F(ReportSendTest, BearerTokenIsSentOnlyWhenGivenAndNeverPrinted) {
  AccountStandin account;
  // Built from the port alone instead of BaseUrl, showing that scheme, host and port are enough
  // for EmberSvr.
  Cfg.EmberSvr = "http://127.0.0.1:" + std::to_string(account.Port());
  ::testing::internal::CaptureStdout();
  UdataDowloadInfo("u", "1", "e30=", "s3cr3t-token");
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.find("s3cr3t"), std::string::npos);
  auto reports = account.Reports();
  ASSERT_EQ(reports.size(), 1u);
  auto it = reports[0].headers.find("Authorization");
  ASSERT_NE(it, reports[0].headers.end());
  EXPECT_EQ(it->second, "Bearer s3cr3t-token");
}

// One case has a server that accepts but never answers; the other has nothing listening. Both must
// print exactly "json send err\n", and the 5 s bound checks that the 500 ms limit passed to
// UdataDowloadInfo is kept.
TEST_F(ReportSendTest, FailuresPrintJsonSendErr) {
  struct Case {
    const char* name;
    bool hang;
  };
  for (const Case& c : {Case{"server never answers", true}, Case{"nothing listens", false}}) {
    std::string url;
    std::optional<AccountStandin> account;
    if (c.hang) {
      account.emplace();
      account->SetHang(true);
      url = account->BaseUrl();
    } else {
      AccountStandin gone;  // a port that was free a moment ago and is closed now
      url = gone.BaseUrl();
    }
    Cfg.EmberSvr = url;
    auto t0 = std::chrono::steady_clock::now();
    ::testing::internal::CaptureStdout();
    UdataDowloadInfo("u", "1", "e30=", "", 500ms);
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "json send err\n") << c.name;
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 5s) << c.name;
    if (account) account->SetHang(false);
  }
}

// Post counts any HTTP answer as Ok, even for a path the server does not know. Error holds the
// failure text and Answer holds the response body; the update path answers JSON with code 1.
TEST(ReportPostTest, AnyStatusCountsAsAnswered) {
  AccountStandin account;
  PostResult r = Post(account.BaseUrl() + "/no/such/path", "text/plain", "x", 5s);
  EXPECT_TRUE(r.Ok()) << r.Error;
  PostResult ok = Post(account.BaseUrl() + "/v1/map/update", "application/json", "{}", 5s);
  ASSERT_TRUE(ok.Ok()) << ok.Error;
  EXPECT_EQ(nlohmann::json::parse(ok.Answer)["code"], 1);
}

}  // namespace
}  // namespace vantorix::common
