#include "archive_format.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include "dos_files.h"
#include "scoped_stream.h"

namespace kob {

KobState state;

void print(std::string_view text) {
  state.console->write(text);
  if (state.console_is_terminal) state.console->flush();
}

namespace {

// Appends the caret form of a control character's low seven bits: "^@".."^_", "^?".
void append_caret(std::string& out, unsigned char byte) {
  byte &= 0x7f;
  out += '^';
  out += byte == 0x7f ? '?' : static_cast<char>(byte + 0x40);
}

bool is_c1(unsigned char byte) { return byte >= 0x80 && byte <= 0x9f; }

// Whether byte needs a change on a terminal, before any UTF-8 sequence is
// looked at: C0 controls but TAB and LF, DEL, and the bytes that may be C1.
bool may_need_escape(unsigned char byte) {
  return (byte < 0x20 && byte != '\t' && byte != '\n') || byte == 0x7f || is_c1(byte) ||
         byte == 0xc2;
}

}  // namespace

std::string escaped_for_terminal(std::string_view text, FinalLineEnd final) {
  std::string out;
  out.reserve(text.size() + 8);
  int continuations = 0;  // bytes still to come of the UTF-8 character begun
  for (std::size_t at = 0; at < text.size(); ++at) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (continuations > 0 && byte >= 0x80 && byte <= 0xbf) {
      --continuations;
      out += static_cast<char>(byte);
      continue;
    }
    continuations = 0;
    if (byte == '\n' && (at + 1 != text.size() || final == FinalLineEnd::escaped)) {
      append_caret(out, byte);
    } else if (byte == 0xc2 && at + 1 < text.size() &&
               is_c1(static_cast<unsigned char>(text[at + 1]))) {
      out += "M-BM-";  // a C1 control in UTF-8
      append_caret(out, static_cast<unsigned char>(text[++at]));
    } else if (is_c1(byte)) {
      out += "M-";
      append_caret(out, byte);
    } else if ((byte < 0x20 && byte != '\t' && byte != '\n') || byte == 0x7f) {
      append_caret(out, byte);
    } else {
      out += static_cast<char>(byte);
      if (byte >= 0xc2 && byte <= 0xdf)
        continuations = 1;
      else if (byte >= 0xe0 && byte <= 0xef)
        continuations = 2;
      else if (byte >= 0xf0 && byte <= 0xf4)
        continuations = 3;
    }
  }
  return out;
}

void print_escaped(std::string_view text, FinalLineEnd final) {
  if (!state.console_is_terminal) return print(text);
  bool plain = true;
  for (std::size_t at = 0; at < text.size() && plain; ++at) {
    const auto byte = static_cast<unsigned char>(text[at]);
    plain = !may_need_escape(byte) &&
            (byte != '\n' || (at + 1 == text.size() && final == FinalLineEnd::kept));
  }
  print(plain ? std::string(text) : escaped_for_terminal(text, final));
}

unsigned char upper_ascii(unsigned char byte) {
  return byte >= 'a' && byte <= 'z' ? static_cast<unsigned char>(byte - 'a' + 'A') : byte;
}

bool equal_prefix_nocase(std::size_t n, std::string_view a, std::string_view b) {
  if (a.size() < n || b.size() < n) return false;
  for (std::size_t k = 0; k < n; ++k) {
    if (upper_ascii(static_cast<unsigned char>(a[k])) !=
        upper_ascii(static_cast<unsigned char>(b[k])))
      return false;
  }
  return true;
}

bool is_member_header(std::string_view chunk) {
  return equal_prefix_nocase(header_marker.size(), chunk, header_marker);
}

std::string_view header_text() { return state.line.substr(header_marker.size()); }

std::uint16_t parse_line_count() {
  const std::string_view line = state.line;
  std::size_t at = 0;
  auto blank = [&](std::size_t k) {
    return k < line.size() && (line[k] == ' ' || line[k] == '\t');
  };
  // The marker, the name and the ':' form one run of bytes above blank.
  while (at < line.size() && static_cast<unsigned char>(line[at]) > 0x20) ++at;
  while (blank(at)) ++at;
  bool negative = false;
  if (at < line.size() && (line[at] == '+' || line[at] == '-')) negative = line[at++] == '-';
  // Unsigned arithmetic wraps modulo 2^32, so the low 16 bits are the value
  // modulo 65536 however many digits there are.
  std::uint32_t value = 0;
  while (at < line.size() && line[at] >= '0' && line[at] <= '9')
    value = value * 10 + static_cast<std::uint32_t>(line[at++] - '0');
  if (negative) value = 0u - value;
  state.line_count = static_cast<std::uint16_t>(value);
  return state.line_count;
}

std::size_t find_named_member() {
  if (state.member_table.empty()) return 0;
  if (!state.member_index.built()) state.member_index.build(state.member_table);
  return state.member_index.first_prefix_of(header_text());
}

// The error exit for a read error on the archive, told apart from its end.
[[noreturn]] void archive_read_failed() {
  file_error_exit(message::archive_read_failure, state.archive_name, state.input->error_number());
}

bool read_line_chunk() {
  state.line = state.input->read_chunk(max_chunk_length);
  if (!state.line.empty()) return true;
  if (state.input->failed()) archive_read_failed();
  return false;
}

// Ends the run for a member that the data ended inside, after the chunks
// that were there: a read error is told apart from the end of the data.
[[noreturn]] void member_ended_early(std::string_view message) {
  if (state.input->failed()) archive_read_failed();
  error_exit(message);
}

void copy_member_chunks() {
  if (state.line_count == 0) return;
  if (state.output == nullptr) {
    // No file to write: the first chunk is read, and its write fails.
    if (!read_line_chunk()) error_exit(message::premature_eof_copying);
    error_exit(message::output_failure_copying);
  }
  std::size_t copied = state.input->copy_chunks(state.line_count, *state.output, max_chunk_length);
  if (state.output->failed()) error_exit(message::output_failure_copying);
  if (copied != state.line_count) member_ended_early(message::premature_eof_copying);
}

void skip_member_chunks() {
  if (state.input->skip_chunks(state.line_count, max_chunk_length) != state.line_count)
    member_ended_early(message::premature_eof_skipping);
}

void show_member_chunks() {
  text_streams::TextWriter& console = *state.console;
  std::size_t shown = state.input->copy_chunks(state.line_count, console, max_chunk_length);
  // Text that the console does not take is read all the same, to the end of
  // the member, so that a short member still ends the run.
  if (console.failed())
    shown += state.input->skip_chunks(state.line_count - shown, max_chunk_length);
  if (shown != state.line_count) member_ended_early(message::premature_eof);
}

void report_stray_line() {
  print(message::stray_line);
  print_escaped(state.line, FinalLineEnd::kept);
}

std::unique_ptr<text_streams::TextReader> open_archive() {
  state.archive_found = false;
  text_streams::FileDescriptor fd = text_streams::open_for_reading(state.archive_name.c_str());
  if (!fd) {
    // Only an archive that is not there is a new, empty one: an unreadable
    // one taken for empty would be replaced by an empty archive.
    if (errno == ENOENT || errno == ENOTDIR) return nullptr;
    file_error_exit(message::archive_not_opened, state.archive_name, errno);
  }
  struct stat status;
  if (::fstat(fd.get(), &status) != 0)
    file_error_exit(message::archive_not_opened, state.archive_name, errno);
  state.archive_found = true;
  state.archive_mode = status.st_mode;
  state.archive_owner = status.st_uid;
  state.archive_group = status.st_gid;
  state.archive_device = status.st_dev;
  state.archive_inode = status.st_ino;
  return std::make_unique<text_streams::TextReader>(std::move(fd),
                                                    text_streams::ReadRule::dos_text);
}

bool scan_archive(const std::function<void()>& member_action) {
  std::unique_ptr<text_streams::TextReader> archive = open_archive();
  if (!archive) return false;
  ScopedStream input(state.input, archive.get());
  while (read_line_chunk()) {
    if (!is_member_header(state.line)) {
      report_stray_line();
      continue;
    }
    parse_line_count();
    member_action();
  }
  return true;
}

bool is_archive_file(const char* path) {
  if (state.input == nullptr) return false;
  struct stat status;
  return ::stat(path, &status) == 0 && status.st_dev == state.archive_device &&
         status.st_ino == state.archive_inode;
}

}  // namespace kob
