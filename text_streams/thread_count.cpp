/*
 * Counts the processors in the calling thread's affinity mask and lets an environment variable
 * lower that count but not raise it.
 */
#include "thread_count.h"

#include <sched.h>

#include <charconv>
#include <cstdlib>
#include <cstring>

namespace text_streams {

unsigned usable_processors() {
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  if (::sched_getaffinity(0, sizeof cpus, &cpus) == 0) {
    int count = CPU_COUNT(&cpus);
    if (count > 1) return static_cast<unsigned>(count);
  }
  return 1;
}

unsigned usable_threads() {
  unsigned threads = usable_processors();
  if (const char* cap = std::getenv(thread_cap_variable); cap != nullptr) {
    unsigned value = 0;
    const char* end = cap + std::strlen(cap);
    auto [stop, error] = std::from_chars(cap, end, value);
    // The whole value must parse: with 8 processors "4" gives 4, while "4x", "0" and "16" leave 8.
    if (error == std::errc{} && stop == end && value >= 1 && value < threads) threads = value;
  }
  return threads;
}

}  // namespace text_streams
