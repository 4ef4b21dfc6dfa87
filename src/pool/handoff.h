// Handoff is an unbuffered channel: Put waits until a taker has taken the value; TryTake
// takes only when a putter is waiting now. Thread-safe; Close wakes every waiter.
#pragma once

#include "pool/channel.h"

namespace vantorix::pool {

template <typename T>
class Handoff : public detail::Channel<T> {
 public:
  Handoff() : detail::Channel<T>(0) {}
};

}  // namespace vantorix::pool
