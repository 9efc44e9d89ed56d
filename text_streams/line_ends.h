#pragma once
// LF -> CR LF: the one form in which every program writes DOS line ends.
//
// Each LF of the text becomes CR LF and every other byte stays as it is; the
// bulk scan of vector_forms.h does the work, in the widest form the
// processor has.

#include <cstddef>
#include <string>
#include <string_view>

#include "vector_forms.h"

namespace text_streams {

// Expands as much of [in, in + size) into out, which has room bytes, as
// taking one byte at a time would while two bytes of room are left before
// each (its CR LF when it is an LF): a full block ends with one byte free,
// or with the LF of a CR LF pair, whatever the text, and a pair is never cut.
// Returns the input bytes taken and the bytes written.
Expansion expand_line_ends(const char* in, std::size_t size, char* out, std::size_t room);

// Expands all of [in, in + size) into out, which has room for 2 * size
// bytes; returns the end of what was written.
char* expand_all_line_ends(const char* in, std::size_t size, char* out);

// The text with every LF as CR LF.
std::string with_dos_line_ends(std::string_view text);

}  // namespace text_streams
