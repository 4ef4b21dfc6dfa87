/*
 * Tests of BoundedQueue and Handoff. They cover FIFO order, a put blocking while the queue is full
 * or no taker waits, and Close releasing a waiting putter with false while earlier values still
 * drain. They also cover negative capacity read as zero, and each value taken exactly once with
 * eight putters at a time. Waits use fixed sleeps, so a put counts as blocked when it has not
 * returned within that window.
 */
#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "pool/bounded_queue.h"
#include "pool/handoff.h"

namespace vantorix::pool {
namespace {

using namespace std::chrono_literals;

TEST(BoundedQueue, KeepsOrderAndRefusesBeyondCapacityUntilTaken) {
  BoundedQueue<int> q(3);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(q.Put(i));
  std::atomic<bool> fourthIn{false};
  std::thread putter([&] {
    q.Put(3);
    fourthIn = true;
  });
  // A Put that did not block would have set fourthIn within this 50 ms window.
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(fourthIn) << "a put into a full queue must wait";
  EXPECT_EQ(q.Take(), 0);
  putter.join();
  EXPECT_TRUE(fourthIn);
  // After 0 is taken the queue holds 1, 2, 3 in put order, 3 being the value the putter waited to
  // add; TryTake on the emptied queue gives nullopt instead of waiting.
  for (int i = 1; i <= 3; ++i) EXPECT_EQ(q.TryTake(), i);
  EXPECT_EQ(q.TryTake(), std::nullopt);
}

TEST(BoundedQueue, CloseWakesWaitersAndDrainsWhatIsLeft) {
  BoundedQueue<int> q(1);
  ASSERT_TRUE(q.Put(7));
  std::atomic<int> putResult{-1};
  std::thread putter([&] { putResult = q.Put(8) ? 1 : 0; });
  std::this_thread::sleep_for(20ms);
  q.Close();
  putter.join();
  // Close made the waiting Put(8) return false, yet 7, put before the close, still comes out
  // before Take gives nullopt.
  EXPECT_EQ(putResult, 0);
  EXPECT_EQ(q.Take(), 7);
  EXPECT_EQ(q.Take(), std::nullopt);
  EXPECT_FALSE(q.Put(9));
}

TEST(BoundedQueue, NegativeCapacityBehavesAsHandoff) {
  BoundedQueue<int> q(-5);
  // Capacity -5 reads back as 0, and with capacity 0 a Put waits until a Take receives its value.
  EXPECT_EQ(q.Capacity(), 0);
  std::atomic<bool> returned{false};
  std::thread putter([&] {
    q.Put(1);
    returned = true;
  });
  std::this_thread::sleep_for(30ms);
  EXPECT_FALSE(returned);
  EXPECT_EQ(q.Take(), 1);
  putter.join();
  EXPECT_TRUE(returned);
}

TEST(Handoff, PutWaitsUntilTakenAndTryTakeNeedsAWaitingPutter) {
  Handoff<bool> h;
  EXPECT_EQ(h.TryTake(), std::nullopt);
  std::atomic<bool> returned{false};
  std::thread putter([&] {
    EXPECT_TRUE(h.Put(true));
    returned = true;
  });
  // TryTake succeeds only while a putter waits, so poll every 1 ms until the putter thread has
  // reached Put.
  std::optional<bool> got;
  while (!(got = h.TryTake())) std::this_thread::sleep_for(1ms);
  EXPECT_TRUE(*got);
  putter.join();
  EXPECT_TRUE(returned);
  EXPECT_EQ(h.TryTake(), std::nullopt);
}

TEST(Handoff, CloseReleasesAWaitingPutterWithFalse) {
  Handoff<int> h;
  std::atomic<int> result{-1};
  std::thread putter([&] { result = h.Put(3) ? 1 : 0; });
  std::this_thread::sleep_for(20ms);
  h.Close();
  putter.join();
  EXPECT_EQ(result, 0);
  EXPECT_EQ(h.TryTake(), std::nullopt);
}

TEST(Handoff, ManyPuttersEachValueTakenOnce) {
  Handoff<int> h;
  constexpr int kPutters = 8, kEach = 200;
  std::vector<std::thread> putters;
  for (int p = 0; p < kPutters; ++p)
    putters.emplace_back([&h, p] {
      for (int i = 0; i < kEach; ++i) h.Put(p * kEach + i);
    });
  std::vector<int> seen(kPutters * kEach, 0);
  // Values p * 200 + i cover 0 through 1599 once each; 1600 takes match 1600 puts, so no Take is
  // left waiting.
  for (int i = 0; i < kPutters * kEach; ++i) ++seen[*h.Take()];
  for (auto& t : putters) t.join();
  for (int i = 0; i < kPutters * kEach; ++i) ASSERT_EQ(seen[i], 1) << "value " << i;
}

}  // namespace
}  // namespace vantorix::pool
