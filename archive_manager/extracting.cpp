#include "extracting.h"

#include <string>
#include <utility>

#include "archive_format.h"
#include "safe_output.h"
#include "scoped_stream.h"

namespace kob {

std::string_view member_name() {
  std::string_view text = header_text();
  std::size_t colon = text.find(':');
  if (colon != std::string_view::npos) {
    text = text.substr(0, colon);
  } else if (!text.empty() && text.back() == '\n') {
    text.remove_suffix(1);
  }
  return text.substr(0, text.find('\0'));
}

bool is_safe_member_name(std::string_view name) {
  if (!name.empty() && name.front() == '/') return false;
  std::size_t start = 0;
  for (;;) {
    std::size_t stop = name.find_first_of("/\\", start);
    std::string_view component = name.substr(start, stop - start);
    if (component == "..") return false;
    if (stop == std::string_view::npos) return true;
    start = stop + 1;
  }
}

namespace {

// Passes over the member whose header is in state.line with the refusal
// message and the header, and makes the status 255 once the scan is done.
void refuse_member(std::string_view refusal) {
  print(message::error_prefix);
  print(refusal);
  print_escaped(header_text(), FinalLineEnd::kept);
  skip_member_chunks();
  state.exit_status = failure_status;
}

// Writes the member whose header is in state.line into the file name, taken
// from the header before its first chunk overwrites it. A name that resolves
// out of the current directory's tree, or to anything but a regular file, is
// refused before anything is written.
void extract_one_member(const std::string& name) {
  MemberOutput output = open_member_output(name.c_str());
  switch (output.result) {
    case OutputOpen::leaves_tree:
      refuse_member(message::member_leaves_directory);
      return;
    case OutputOpen::not_regular:
      refuse_member(message::member_not_regular_file);
      return;
    case OutputOpen::opened:
    case OutputOpen::failed:
      break;
  }
  print(message::extracting);
  print_escaped(header_text(), FinalLineEnd::kept);
  if (!output.fd) {
    // No file: the first chunk fails, a member of no chunks passes silently.
    copy_member_chunks();
    return;
  }
  text_streams::TextWriter file(std::move(output.fd));
  // Every failed write of the file ends the run with one message, wherever it shows.
  file.pass_large_pieces_through();
  ScopedStream output_slot(state.output, &file);
  copy_member_chunks();
  if (!file.close()) error_exit(message::output_failure_copying);
}

}  // namespace

void extract_members(Selection selection) {
  const bool all = selection == Selection::every_member;
  print(all ? message::explode_title : message::extract_title);
  scan_archive([all] {
    if (!all && find_named_member() == 0) {
      skip_member_chunks();
      return;
    }
    const std::string name(member_name());
    // A stored name is outside input: it may neither leave the current
    // directory's tree nor empty the archive that is being read.
    std::string_view refusal;
    if (!is_safe_member_name(name)) {
      refusal = message::unsafe_member_name;
    } else if (is_archive_file(name.c_str())) {
      refusal = message::member_overwrites_archive;
    }
    if (refusal.empty()) {
      extract_one_member(name);
    } else {
      refuse_member(refusal);
    }
  });
}

}  // namespace kob
