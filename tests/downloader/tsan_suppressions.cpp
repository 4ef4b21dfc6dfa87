// ThreadSanitizer settings of the engine's test program. The tile and account stand-ins run on
// the system's prebuilt HTTP server library, which is not instrumented: its internal hand-overs
// between its own threads are invisible to the sanitizer and show up as races inside it.
// Races with a frame in our own code are still reported.
extern "C" const char* __tsan_default_suppressions() {
  return "race:libcpp-httplib.so\n";
}
