#include "listing.h"

#include "archive_format.h"

namespace kob {

void list_members() {
  print(message::list_title);
  scan_archive([] {
    print_escaped(header_text(), FinalLineEnd::kept);
    skip_member_chunks();
  });
}

void view_members() {
  scan_archive([] {
    if (find_named_member() == 0) {
      skip_member_chunks();
      return;
    }
    print_escaped(header_text(), FinalLineEnd::kept);
    print(message::view_start);
    // The text goes out unflushed; the frame line after it flushes a terminal.
    show_member_chunks();
    print(message::view_end);
  });
}

}  // namespace kob
