#pragma once
// How many threads a program may keep busy.

namespace text_streams {

// The environment variable that caps the threads (a decimal number, 1 and up).
inline constexpr const char* thread_cap_variable = "TOLVEX_THREADS";

// The processors this process may run on (its affinity mask); at least 1.
unsigned usable_processors();

// The usable processors, at most the number in TOLVEX_THREADS when that
// holds a positive decimal number; at least 1. With 1 everything runs in the
// calling thread.
unsigned usable_threads();

}  // namespace text_streams
