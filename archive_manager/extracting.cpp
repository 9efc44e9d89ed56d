#include "extracting.h"

#include <string>
#include <utility>

#include "archive_format.h"
#include "dos_files.h"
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

// Writes the member whose header is in state.line into the file name, taken
// from the header before its first chunk overwrites it.
void extract_one_member(const std::string& name) {
  print("Extracting ");
  print(header_text());
  text_streams::FileDescriptor fd =
      text_streams::open_for_writing(name.c_str(), text_streams::WriteMode::truncate);
  if (!fd) {
    // No file: the first chunk fails, a member of no chunks passes silently.
    copy_member_chunks();
    return;
  }
  text_streams::TextWriter file(std::move(fd));
  ScopedStream output(state.output, &file);
  copy_member_chunks();
  if (!file.close()) error_exit("Output failure in copying data.");
}

}  // namespace

void extract_members(Selection selection) {
  const bool all = selection == Selection::every_member;
  print(all ? "eXplode archive\n\n" : "Extract member(s)\n\n");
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
      refusal = "ERROR: Unsafe member name, not extracted: ";
    } else if (is_archive_file(name.c_str())) {
      refusal = "ERROR: Member would overwrite the archive, not extracted: ";
    }
    if (refusal.empty()) {
      extract_one_member(name);
      return;
    }
    print(refusal);
    print(header_text());
    skip_member_chunks();
    state.exit_status = failure_status;
  });
}

}  // namespace kob
