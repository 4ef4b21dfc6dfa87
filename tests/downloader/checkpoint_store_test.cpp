/*
 * Tests CheckpointStore, which keeps named int64 entries and saves them to a file and loads them
 * back. Save returns empty text on success and an error text otherwise. Load skips a missing or
 * unreadable file and any entry that is not an int64 with a null expiry. A value set before Load
 * is kept over the loaded one, and loaded entries are written again by the next Save. TempDirTest
 * supplies the working directory, so the relative ".cache" path is per test.
 */
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "downloader/checkpoint_store.h"
#include "temp_dir.h"

namespace vantorix::downloader {
namespace {

class CheckpointStoreTest : public testing::TempDirTest {
 protected:
  // Plants raw bytes as .cache, in binary mode so they reach the file unchanged, to test what Load
  // accepts.
  static void Write(const std::string& text) { std::ofstream(".cache", std::ios::binary) << text; }
};

// INT64_MIN checks the low end of the range. Exactly one regular file in the directory afterwards
// shows Save left nothing beside .cache.
TEST_F(CheckpointStoreTest, RoundTripKeepsEveryEntryAndLeavesNoTempFile) {
  CheckpointStore a;
  a.Set("start", 2);
  a.SetAll({{"doneTiles", 700}, {"existTable", 5}, {"huge", INT64_MIN}});
  ASSERT_EQ(a.Save(".cache"), "");
  CheckpointStore b;
  b.Load(".cache");
  EXPECT_EQ(b.Get("start"), 2);
  EXPECT_EQ(b.Get("doneTiles"), 700);
  EXPECT_EQ(b.Get("existTable"), 5);
  EXPECT_EQ(b.Get("huge"), INT64_MIN);
  EXPECT_EQ(b.Get("absent"), std::nullopt);
  int files = 0;
  for (const auto& e : std::filesystem::directory_iterator(".")) files += e.is_regular_file();
  EXPECT_EQ(files, 1);
}

// The live start of 9 survives a Load of 1, and existTable, known only from the file, is written
// again by the next Save.
TEST_F(CheckpointStoreTest, EntriesLoadedEarlierAreSavedAgainAndLiveEntriesWinALoad) {
  CheckpointStore old;
  old.Set("existTable", 5);
  old.Set("start", 1);
  ASSERT_EQ(old.Save(".cache"), "");
  CheckpointStore next;
  next.Set("start", 9);
  next.Load(".cache");
  EXPECT_EQ(next.Get("start"), 9);
  next.Set("doneTiles", 3);
  ASSERT_EQ(next.Save(".cache"), "");
  CheckpointStore reread;
  reread.Load(".cache");
  EXPECT_EQ(reread.Get("existTable"), 5);
  EXPECT_EQ(reread.Get("start"), 9);
  EXPECT_EQ(reread.Get("doneTiles"), 3);
}

// Only the form {"kind":"int64","value":<integer>,"expiry":null} loads. 18446744073709551615 is
// 2^64-1, beyond int64, and a non-null expiry is refused too.
TEST_F(CheckpointStoreTest, UnreadableFilesAndForeignValuesCountAsAbsent) {
  struct Case {
    const char* name;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"empty file", ""},
      {"not JSON", "\x01\x02garbage"},
      {"truncated", R"({"start":{"kind":"int64","value":3)"},
      {"array", "[1,2,3]"},
      {"bare number", R"({"start":3})"},
      {"text value", R"({"start":{"kind":"int64","value":"3","expiry":null}})"},
      {"fractional value", R"({"start":{"kind":"int64","value":2.5,"expiry":null}})"},
      {"other kind", R"({"start":{"kind":"string","value":3,"expiry":null}})"},
      {"beyond 64 bits", R"({"start":{"kind":"int64","value":18446744073709551615,"expiry":null}})"},
      {"expiring entry", R"({"start":{"kind":"int64","value":3,"expiry":"2020-01-01"}})"},
  };
  for (const auto& c : cases) {
    Write(c.text);
    CheckpointStore s;
    s.Load(".cache");
    EXPECT_EQ(s.Get("start"), std::nullopt) << c.name;
  }
  // A foreign entry does not spoil the good ones beside it.
  Write(R"({"start":{"kind":"int64","value":"x","expiry":null},"doneTiles":{"kind":"int64","value":4,"expiry":null}})");
  CheckpointStore s;
  s.Load(".cache");
  EXPECT_EQ(s.Get("start"), std::nullopt);
  EXPECT_EQ(s.Get("doneTiles"), 4);
}

// A Save into a directory that does not exist returns error text and leaves the .cache written
// before unchanged.
TEST_F(CheckpointStoreTest, MissingFileLeavesTheStoreEmptyAndFailedSaveKeepsTheOldFile) {
  CheckpointStore s;
  s.Load("no-such-file");
  EXPECT_EQ(s.Get("start"), std::nullopt);
  s.Set("start", 1);
  ASSERT_EQ(s.Save(".cache"), "");
  EXPECT_NE(s.Save("no-such-dir/.cache"), "");
  CheckpointStore again;
  again.Load(".cache");
  EXPECT_EQ(again.Get("start"), 1);
}

}  // namespace
}  // namespace vantorix::downloader
