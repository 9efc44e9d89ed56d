/*
 * Counts the processors this process may run on, at least 1, and lets an environment variable
 * lower that count but not raise it.
 */
#include "thread_count.h"

#include <sched.h>

#include <charconv>
#include <cstdlib>
#include <cstring>

namespace tolvex {

unsigned usable_threads() {
  unsigned threads = 1;
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  if (::sched_getaffinity(0, sizeof cpus, &cpus) == 0) {
    int count = CPU_COUNT(&cpus);
    if (count > 1) threads = static_cast<unsigned>(count);
  }
  if (const char* cap = std::getenv(thread_cap_variable); cap != nullptr) {
    unsigned value = 0;
    const char* end = cap + std::strlen(cap);
    auto [stop, error] = std::from_chars(cap, end, value);
    // Trailing text as in "4x", zero or an overflowing number leaves the count unchanged.
    if (error == std::errc{} && stop == end && value >= 1 && value < threads) threads = value;
  }
  return threads;
}

}  // namespace tolvex
