#pragma once
// The U command: members added or replaced from files.

#include <cstdint>
#include <string_view>

#include "vector_forms.h"

namespace kob {

// Counts line chunks of text handed over in pieces, as a reader of the archive
// will find them once the text is stored with a line end after its last line.
class ChunkCounter {
 public:
  void add(std::string_view text);
  // True when the text so far ends inside a line (a line end is then added).
  bool open_line() const { return tally_.line_length != 0; }
  // The chunks of the text, its last line closed by a line end.
  std::uint64_t total() const;

 private:
  text_streams::ChunkTally
      tally_;  // chunks of the lines ended so far, length of the line not yet ended
};

// U: the copy without the named members, then each named file appended as a
// member (count pass, header, copy pass), then the rotation.
void update_members();

}  // namespace kob
