#include "listing.h"

#include "archive_format.h"
#include "scoped_stream.h"

namespace kob {

void list_members() {
  print("List contents\n\n");
  std::unique_ptr<text_streams::TextReader> archive;
  if (!open_archive(archive)) return;
  ScopedStream input(state.input, archive.get());
  while (read_line_chunk()) {
    if (!is_member_header(state.line)) {
      report_stray_line();
      continue;
    }
    parse_line_count();
    print(header_text());
    skip_member_chunks();
  }
}

void view_members() {
  std::unique_ptr<text_streams::TextReader> archive;
  if (!open_archive(archive)) return;
  ScopedStream input(state.input, archive.get());
  while (read_line_chunk()) {
    if (!is_member_header(state.line)) {
      report_stray_line();
      continue;
    }
    parse_line_count();
    if (find_named_member() == 0) {
      skip_member_chunks();
      continue;
    }
    print(header_text());
    print("=======\n");
    // The text goes out unflushed; the frame line after it flushes a terminal.
    show_member_chunks();
    print("==EOM==\n\n");
  }
}

}  // namespace kob
