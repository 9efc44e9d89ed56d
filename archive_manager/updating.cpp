#include "updating.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "archive_format.h"
#include "dos_files.h"
#include "rewriting.h"
#include "scoped_stream.h"

namespace kob {

namespace {

// A member holds at most this many chunks: the count is a 16-bit number.
constexpr std::uint64_t max_member_chunks = 65535;

std::uint64_t chunks_of_line(std::uint64_t length) {
  return (length + max_chunk_length - 1) / max_chunk_length;
}

constexpr std::string_view member_open_failure = "Cannot open member file";

// Opens a member file for reading. A file that cannot be opened, or is not a
// regular file (a directory, FIFO, device or socket), ends the run before the
// rotation, so that a typing error never replaces a stored member by an empty
// one. The open never waits (a FIFO without a writer) and never takes a
// terminal; the file is looked at through the descriptor before it is read.
// The temporary file itself is refused: it would read what it writes.
std::unique_ptr<text_streams::TextReader> open_member_file(std::string_view name, int temp_fd) {
  const std::string path(name);
  text_streams::FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd) file_error_exit(member_open_failure, name, errno);
  struct stat status;
  if (::fstat(fd.get(), &status) != 0) file_error_exit(member_open_failure, name, errno);
  if (S_ISDIR(status.st_mode)) file_error_exit(member_open_failure, name, EISDIR);
  if (!S_ISREG(status.st_mode)) file_error_exit(member_open_failure, name, "Not a regular file");
  int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0)
    file_error_exit(member_open_failure, name, errno);
  if (text_streams::same_file(text_streams::identity_of(fd.get()), text_streams::identity_of(temp_fd)))
    error_exit("Temporary file named as member.");
  return std::make_unique<text_streams::TextReader>(std::move(fd), text_streams::ReadRule::dos_text);
}

// The two passes over a member file, which must find the same chunks.
enum class MemberPass {
  count,  // reads the text only
  copy,   // writes it to the temporary file too, with a line end after an unended last line
};

// Reads the member file to its end, or until it is too long to store, and
// returns the chunk count of the text as stored.
std::uint64_t walk_member_file(std::string_view name, text_streams::TextReader& reader, MemberPass pass) {
  ChunkCounter counter;
  for (std::string_view text; !(text = reader.peek()).empty(); reader.consume(text.size())) {
    counter.add(text);
    if (counter.total() > max_member_chunks) break;
    if (pass == MemberPass::copy && !state.output->write(text)) error_exit("Output failure while appending.");
  }
  if (reader.failed()) file_error_exit("Input failure in reading member file", name, reader.error_number());
  if (pass == MemberPass::copy && counter.open_line() && !state.output->put('\n'))
    error_exit("Output failure while appending.");
  return counter.total();
}

// True when the member header line reads back as written: one chunk, and a
// name of bytes above blank so that the count is read behind it.
bool is_storable_header(std::string_view name, std::string_view header) {
  for (char byte : name) {
    if (static_cast<unsigned char>(byte) <= 0x20) return false;
  }
  return header.size() <= max_chunk_length;
}

void append_member(std::string_view name, int temp_fd) {
  print("  Adding ");
  print_escaped(name, FinalLineEnd::escaped);
  std::uint64_t count = walk_member_file(name, *open_member_file(name, temp_fd), MemberPass::count);
  if (count > max_member_chunks) error_exit("Member file too long.");
  std::string header = std::string(header_marker) + std::string(name) + ":\t" +
                       std::to_string(count) + " lines\n";
  if (!is_storable_header(name, header)) error_exit("Member name cannot be stored.");
  if (!state.output->write(header)) error_exit("Output failure while appending.");
  std::string console_count = "\t";
  console_count += std::to_string(count);
  console_count += " lines\n";
  print(console_count);
  // The header must count the chunks that follow it: a file that changed
  // between the passes is not stored.
  if (walk_member_file(name, *open_member_file(name, temp_fd), MemberPass::copy) != count)
    error_exit("Member file changed while appending.");
}

}  // namespace

void ChunkCounter::add(std::string_view text) {
  text_streams::line_kernels().count_chunks(text.data(), text.size(), max_chunk_length, tally_);
}

std::uint64_t ChunkCounter::total() const {
  return tally_.chunks + (tally_.line_length != 0 ? chunks_of_line(tally_.line_length + 1) : 0);
}

void update_members() {
  print("Appending to archive\n\n");
  ArchiveLock lock;
  check_archive_can_be_read();
  TemporaryFile temp;
  ScopedStream output(state.output, &temp.writer());
  copy_without_named_members();
  for (std::string_view name : state.member_table) append_member(name, temp.fd());
  temp.finish();
  rotate_files();
}

}  // namespace kob
