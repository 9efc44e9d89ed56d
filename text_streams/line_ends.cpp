#include "line_ends.h"

namespace text_streams {

Expansion expand_line_ends(const char* in, std::size_t size, char* out, std::size_t room) {
  if (room < 2) return {0, 0};
  // The scan never cuts a pair: with one byte kept back, a byte goes in
  // while two are free; an LF that finds exactly two free still fits.
  Expansion done = line_kernels().expand_lf(in, size, out, room - 1, 0, nullptr);
  if (done.consumed != size && in[done.consumed] == '\n' && room - done.produced == 2) {
    out[done.produced] = '\r';
    out[done.produced + 1] = '\n';
    done.consumed += 1;
    done.produced += 2;
  }
  return done;
}

char* expand_all_line_ends(const char* in, std::size_t size, char* out) {
  return out + line_kernels().expand_lf(in, size, out, 2 * size, 0, nullptr).produced;
}

std::string with_dos_line_ends(std::string_view text) {
  std::string file(2 * text.size(), '\0');
  file.resize(static_cast<std::size_t>(expand_all_line_ends(text.data(), text.size(), file.data()) -
                                       file.data()));
  return file;
}

}  // namespace text_streams
