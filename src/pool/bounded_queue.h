// BoundedQueue is a FIFO with a fixed capacity: Put waits while it is full, Take while it is
// empty, TryTake never waits. Capacity 0 behaves as an unbuffered hand-off. Thread-safe.
#pragma once

#include <cstdint>

#include "pool/channel.h"

namespace vantorix::pool {

template <typename T>
class BoundedQueue : public detail::Channel<T> {
 public:
  explicit BoundedQueue(int64_t capacity) : detail::Channel<T>(capacity) {}
};

}  // namespace vantorix::pool
