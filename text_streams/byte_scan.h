#pragma once
// Finding a byte in a short span of text: the per-line scans of the streams.

#include <cstddef>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace text_streams {

// The first byte equal to value in [at, end), or nullptr. Lines are short, so
// the search runs inline rather than as a library call per line: 32 bytes a
// step, then one 16-byte step that may overlap bytes already searched. The
// last byte is looked at alone: it is often one the reader has just stored
// (the LF of a chunk, in place of its CR), and a wide load over a byte just
// stored would wait for the store to reach the cache.
inline char* find_byte(char* at, const char* end, char value) {
  if (at == end) return nullptr;
#if defined(__SSE2__)
  const char* last = end - 1;
  if (last - at >= 16) {
    const __m128i wanted = _mm_set1_epi8(value);
    auto mask_at = [&](const char* from) {
      __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
      return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, wanted)));
    };
    for (; last - at >= 32; at += 32) {
      unsigned mask = mask_at(at) | mask_at(at + 16) << 16;
      if (mask != 0) return at + __builtin_ctz(mask);
    }
    if (last - at >= 16) {
      unsigned mask = mask_at(at);
      if (mask != 0) return at + __builtin_ctz(mask);
      at += 16;
    }
    if (at != last) {
      // The 16 bytes before the last, less those searched already.
      const char* from = last - 16;
      unsigned mask = mask_at(from) >> (at - from);
      if (mask != 0) return at + __builtin_ctz(mask);
    }
  } else {
    for (; at != last; ++at) {
      if (*at == value) return at;
    }
  }
  return *last == value ? const_cast<char*>(last) : nullptr;
#else
  return static_cast<char*>(std::memchr(at, value, static_cast<std::size_t>(end - at)));
#endif
}

inline const char* find_byte(const char* at, const char* end, char value) {
  return find_byte(const_cast<char*>(at), end, value);
}

}  // namespace text_streams
