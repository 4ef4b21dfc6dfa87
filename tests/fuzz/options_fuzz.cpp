// The body of POST /v1/optional applied to the current options. The first input byte picks the
// current options (defaults or a changed set), the rest is the body.
#include <cstdint>
#include <string>

#include "fuzz/fuzz_check.h"
#include "route/options.h"

namespace {

using vantorix::route::DownloaderOptions;

bool Same(const DownloaderOptions& a, const DownloaderOptions& b) {
  return a.Divided == b.Divided && a.CapPipe == b.CapPipe && a.TaskQueue == b.TaskQueue &&
         a.WorkerMax == b.WorkerMax && a.Recover == b.Recover && a.AddModel == b.AddModel;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  DownloaderOptions current;
  if (data[0] & 1) current = {7, 3, 9, 0, true, true};
  const std::string body(reinterpret_cast<const char*>(data) + 1, size - 1);
  const auto next = vantorix::route::ApplyOptions(body, current);
  if (!next) return 0;
  // Whatever an accepted body said, the engine only ever gets values it can run with.
  FUZZ_CHECK(next->Divided >= 1 && next->Divided <= vantorix::route::kMaxDivided);
  FUZZ_CHECK(next->CapPipe >= 1 && next->CapPipe <= vantorix::route::kMaxQueueCapacity);
  FUZZ_CHECK(next->TaskQueue >= 1 && next->TaskQueue <= vantorix::route::kMaxQueueCapacity);
  FUZZ_CHECK(next->WorkerMax >= 0 && next->WorkerMax <= vantorix::route::kMaxWorkers);
  // Sending the same body again changes nothing more.
  const auto twice = vantorix::route::ApplyOptions(body, *next);
  FUZZ_CHECK(twice && Same(*twice, *next));
  return 0;
}
