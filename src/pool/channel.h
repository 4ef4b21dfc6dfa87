// detail::Channel is the one queue primitive of the pool: a FIFO of bounded capacity where
// capacity 0 means an unbuffered hand-off (a put waits until a taker has taken its value).
// All members are safe to call from any number of threads at once.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>

namespace vantorix::pool::detail {

template <typename T>
class Channel {
 public:
  // A negative capacity is treated as 0 (unbuffered): there is no sensible larger default.
  explicit Channel(int64_t capacity) : capacity_(capacity < 0 ? 0 : capacity) {}
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;

  // Waits while the channel is full (for capacity 0: until the value has been taken).
  // Returns false, dropping the value, when the channel is or becomes closed before that.
  bool Put(T value) {
    std::unique_lock lock(mu_);
    notFull_.wait(lock, [&] { return closed_ || Room(); });
    if (closed_) return false;
    const uint64_t ticket = putCount_++;
    items_.push_back(std::move(value));
    notEmpty_.notify_one();
    if (capacity_ > 0) return true;
    taken_.wait(lock, [&] { return takeCount_ > ticket || closed_; });
    // A closed hand-off may still have been taken just before the close.
    return takeCount_ > ticket;
  }

  // Waits for a value; nullopt once the channel is closed and drained.
  std::optional<T> Take() {
    std::unique_lock lock(mu_);
    notEmpty_.wait(lock, [&] { return closed_ || !items_.empty(); });
    return PopLocked();
  }

  // Takes a value only if one is ready now (for capacity 0: a putter is waiting).
  std::optional<T> TryTake() {
    std::lock_guard lock(mu_);
    return PopLocked();
  }

  // Waits at most `limit` for a value.
  template <typename Duration>
  std::optional<T> TakeFor(Duration limit) {
    std::unique_lock lock(mu_);
    notEmpty_.wait_for(lock, limit, [&] { return closed_ || !items_.empty(); });
    return PopLocked();
  }

  // Wakes every waiter; later puts fail, takes drain what is left of a buffered channel.
  void Close() {
    std::lock_guard lock(mu_);
    closed_ = true;
    if (capacity_ == 0) items_.clear();
    notFull_.notify_all();
    notEmpty_.notify_all();
    taken_.notify_all();
  }

  bool Closed() const {
    std::lock_guard lock(mu_);
    return closed_;
  }

  int64_t Size() const {
    std::lock_guard lock(mu_);
    return static_cast<int64_t>(items_.size());
  }

  int64_t Capacity() const { return capacity_; }

 private:
  bool Room() const {
    // An unbuffered channel holds at most the one value being handed over.
    const int64_t limit = capacity_ == 0 ? 1 : capacity_;
    return static_cast<int64_t>(items_.size()) < limit;
  }

  std::optional<T> PopLocked() {
    if (items_.empty()) return std::nullopt;
    std::optional<T> out(std::move(items_.front()));
    items_.pop_front();
    ++takeCount_;
    notFull_.notify_one();
    if (capacity_ == 0) taken_.notify_all();
    return out;
  }

  const int64_t capacity_;  // constant after construction
  mutable std::mutex mu_;
  std::condition_variable notFull_;   // guarded by mu_
  std::condition_variable notEmpty_;  // guarded by mu_
  std::condition_variable taken_;     // guarded by mu_: a hand-off's value was taken
  std::deque<T> items_;               // guarded by mu_
  uint64_t putCount_ = 0;             // guarded by mu_
  uint64_t takeCount_ = 0;            // guarded by mu_
  bool closed_ = false;               // guarded by mu_
};

}  // namespace vantorix::pool::detail
