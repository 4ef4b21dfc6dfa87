// The check a fuzz target makes on a property of its input: a violation aborts, which libFuzzer
// records as a crash with the input, and which fails the replay test. Any thread.
#pragma once

#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(cond)                                                                        \
  do {                                                                                          \
    if (!(cond)) {                                                                              \
      std::fprintf(stderr, "fuzz check failed: %s (%s:%d)\n", #cond, __FILE__, __LINE__);     \
      std::abort();                                                                             \
    }                                                                                           \
  } while (0)
