// The resume checkpoint file (.cache): the store's reading of it, the save and read back of what
// it took, and a resumed run of a small task that uses the values it holds (stage to start at,
// stage table offset, tiles done and given up, the report's state). The run's tile fetches have no address, so they fail
// at once and the run ends after its retries without any network.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "downloader/checkpoint_store.h"
#include "downloader/downloader.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/scratch_dir.h"
#include "pool/handoff.h"

namespace {

namespace fs = std::filesystem;
using vantorix::downloader::CheckpointStore;

const fs::path& Dir() {
  static const vantorix::fuzz::ScratchDir scratch("checkpoint");
  return scratch.Path();
}

void WriteFile(const fs::path& p, const uint8_t* data, size_t size) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  if (!out) std::abort();
}

// Every entry a run reads back.
constexpr const char* kKeys[] = {"start", "doneTiles", "existTable", "errTiles", "reportAt", "reportMiB", "reported"};

// The task: the whole world at zoom 0 as satellite plus labels, 2 tiles in 2 stages.
vantorix::downloader::MapInfo SmallTask(const fs::path& db) {
  vantorix::downloader::MapInfo m;
  m.Type = "1";
  m.MinZ = 0;
  m.MaxZ = 0;
  m.MinLng = "-180";
  m.MaxLng = "180";
  m.MinLat = "85";
  m.MaxLat = "-85";
  m.DbPath = db.string();
  return m;
}

void ResumeRun(const fs::path& cache) {
  const fs::path db = Dir() / "mapTiles.db";
  std::error_code ec;
  fs::remove(db, ec);
  vantorix::downloader::EngineOptions options;
  options.provider = vantorix::config::ProviderTable{};  // no template: every fetch fails at once
  options.cachePath = cache.string();
  options.fetchTimeLimit = std::chrono::milliseconds(200);
  options.reportTimeLimit = std::chrono::milliseconds(200);
  constexpr int64_t kStages = 2;
  auto dl = vantorix::downloader::NewDownLoader(SmallTask(db), 8, 8, 1, kStages, /*recover=*/true,
                                                /*addModel=*/false, options);
  const auto count = dl->GetTaskInfo();
  FUZZ_CHECK(count.err.empty() && count.count == 2);
  vantorix::pool::Handoff<bool> finish;
  bool started = false;
  std::thread run([&] { started = dl->Start(finish); });
  finish.Take();
  run.join();
  FUZZ_CHECK(started);
  // Whatever the file said, the progress it leads to is a fraction of this task.
  const auto [fraction, done, err] = dl->GetDownPercent();
  FUZZ_CHECK(done >= 0 && err >= 0);
  FUZZ_CHECK(done + err <= dl->TotalTiles());
  (void)fraction;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fs::path cache = Dir() / ".cache";
  const fs::path copy = Dir() / ".cache-saved";
  WriteFile(cache, data, size);

  CheckpointStore store;
  store.Load(cache.string());
  // What was taken survives a save and a read back unchanged.
  FUZZ_CHECK(store.Save(copy.string()).empty());
  CheckpointStore back;
  back.Load(copy.string());
  bool any = false;
  for (const char* key : kKeys) {
    FUZZ_CHECK(back.Get(key) == store.Get(key));
    any = any || store.Get(key).has_value();
  }
  // Entries already held win over the file's: reading the same file again changes nothing.
  back.Load(cache.string());
  for (const char* key : kKeys) FUZZ_CHECK(back.Get(key) == store.Get(key));

  // The resumed run depends on these values alone, and takes tens of milliseconds: each
  // combination is run once per process, so the fuzzer's time goes into the file's reading.
  static std::set<std::vector<std::optional<int64_t>>> ran;
  std::vector<std::optional<int64_t>> values;
  for (const char* key : kKeys) values.push_back(store.Get(key));
  if (any && ran.insert(values).second) ResumeRun(cache);
  return 0;
}
