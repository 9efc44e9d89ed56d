#include "updating.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "aligned_block.h"
#include "archive_format.h"
#include "dos_files.h"
#include "rewriting.h"

namespace kob {

namespace {

// A member holds at most this many chunks: the count is a 16-bit number.
constexpr std::uint64_t max_member_chunks = 65535;

std::uint64_t chunks_of_line(std::uint64_t length) {
  return (length + max_chunk_length - 1) / max_chunk_length;
}

// Member files of at most this many bytes are read once, into one buffer
// kept for the run, and counted and written from there; a larger one is read
// twice (count, then copy), so that memory stays bounded whatever its size.
constexpr std::size_t member_buffer_size = 2 * 1024 * 1024;

// Opens a member file for reading and returns its descriptor and size. A file
// that cannot be opened, or is not a regular file (a directory, FIFO, device
// or socket), ends the run before the rotation, so that a typing error never
// replaces a stored member by an empty one. The open never waits (a FIFO
// without a writer) and never takes a terminal; the file is looked at through
// the descriptor before it is read. The temporary file itself is refused: it
// would read what it writes.
text_streams::FileDescriptor open_member_file(std::string_view name,
                                              const std::optional<text_streams::FileIdentity>& temp,
                                              std::uint64_t& size) {
  const std::string path(name);
  text_streams::FileDescriptor fd(
      ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd) file_error_exit(message::member_not_opened, name, errno);
  struct stat status;
  if (::fstat(fd.get(), &status) != 0) file_error_exit(message::member_not_opened, name, errno);
  if (S_ISDIR(status.st_mode)) file_error_exit(message::member_not_opened, name, EISDIR);
  if (!S_ISREG(status.st_mode))
    file_error_exit(message::member_not_opened, name, message::not_regular_file);
  int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0)
    file_error_exit(message::member_not_opened, name, errno);
  if (temp && status.st_dev == temp->device && status.st_ino == temp->inode)
    error_exit(message::temporary_named_as_member);
  size = static_cast<std::uint64_t>(status.st_size);
  return fd;
}

std::unique_ptr<text_streams::TextReader> member_reader(text_streams::FileDescriptor fd) {
  return std::make_unique<text_streams::TextReader>(std::move(fd),
                                                    text_streams::ReadRule::dos_text);
}

// The two passes over a member file, which must find the same chunks.
enum class MemberPass {
  count,  // reads the text only
  copy,   // writes it to the temporary file too, with a line end after an unended last line
};

// Reads the member file to its end, or until it is too long to store, and
// returns the chunk count of the text as stored.
std::uint64_t walk_member_file(std::string_view name, text_streams::TextReader& reader,
                               MemberPass pass) {
  ChunkCounter counter;
  for (std::string_view text; !(text = reader.peek()).empty(); reader.consume(text.size())) {
    counter.add(text);
    if (counter.total() > max_member_chunks) break;
    if (pass == MemberPass::copy && !state.output->write(text))
      error_exit(message::output_failure_appending);
  }
  if (reader.failed()) file_error_exit(message::member_read_failure, name, reader.error_number());
  if (pass == MemberPass::copy && counter.open_line() && !state.output->put('\n'))
    error_exit(message::output_failure_appending);
  return counter.total();
}

// Reads the whole member file into buffer (member_buffer_size bytes) and
// returns its text, read by the DOS text rule; none when the file turns out
// larger than the buffer. Reading stops at a byte 26, which ends the text.
std::optional<std::string_view> read_member_text(std::string_view name, int fd, char* buffer) {
  std::size_t filled = 0;
  for (;;) {
    char probe;
    // A full buffer: one byte more tells whether the file ends there.
    char* into = filled < member_buffer_size ? buffer + filled : &probe;
    std::size_t room = filled < member_buffer_size ? member_buffer_size - filled : 1;
    ssize_t count = ::read(fd, into, room);
    if (count < 0) {
      if (errno == EINTR) continue;
      file_error_exit(message::member_read_failure, name, errno);
    }
    if (count == 0) break;
    if (into == &probe) return std::nullopt;
    filled += static_cast<std::size_t>(count);
    if (std::memchr(into, 26, static_cast<std::size_t>(count)) != nullptr) break;
  }
  return std::string_view(buffer, text_streams::translate_dos_text(buffer, filled));
}

// True when the member header line reads back as written: one chunk, and a
// name of bytes above blank so that the count is read behind it.
bool is_storable_header(std::string_view name, std::string_view header) {
  for (char byte : name) {
    if (static_cast<unsigned char>(byte) <= 0x20) return false;
  }
  return header.size() <= max_chunk_length;
}

// Writes the member header line for count chunks and shows the count.
void write_member_header(std::string_view name, std::uint64_t count) {
  if (count > max_member_chunks) error_exit(message::member_too_long);
  std::string header =
      std::string(header_marker) + std::string(name) + ":\t" + std::to_string(count) + " lines\n";
  if (!is_storable_header(name, header)) error_exit(message::member_not_storable);
  if (!state.output->write(header)) error_exit(message::output_failure_appending);
  print(message::added_line_count(count));
}

// What the members of one run share: the temporary file's identity, and the
// buffer that holds a member file's text (none when it could not be had).
struct AppendState {
  std::optional<text_streams::FileIdentity> temp;
  text_streams::AlignedBlock buffer = text_streams::try_allocate_aligned(member_buffer_size);
};

void append_member(std::string_view name, AppendState& run) {
  print(message::adding);
  print_escaped(name, FinalLineEnd::escaped);
  std::uint64_t size = 0;
  text_streams::FileDescriptor fd = open_member_file(name, run.temp, size);
  if (run.buffer && size <= member_buffer_size) {
    std::optional<std::string_view> text = read_member_text(name, fd.get(), run.buffer.get());
    if (text) {
      ChunkCounter counter;
      counter.add(*text);
      write_member_header(name, counter.total());
      if (!state.output->write(*text) || (counter.open_line() && !state.output->put('\n')))
        error_exit(message::output_failure_appending);
      return;
    }
    // The file grew past the buffer since it was looked at: read it twice
    // from its start.
    fd = open_member_file(name, run.temp, size);
  }
  std::uint64_t count = walk_member_file(name, *member_reader(std::move(fd)), MemberPass::count);
  write_member_header(name, count);
  // The header must count the chunks that follow it: a file that changed
  // between the passes is not stored.
  if (walk_member_file(name, *member_reader(open_member_file(name, run.temp, size)),
                       MemberPass::copy) != count)
    error_exit(message::member_changed);
}

}  // namespace

void ChunkCounter::add(std::string_view text) {
  text_streams::line_kernels().count_chunks(text.data(), text.size(), max_chunk_length, tally_);
}

std::uint64_t ChunkCounter::total() const {
  return tally_.chunks + (tally_.line_length != 0 ? chunks_of_line(tally_.line_length + 1) : 0);
}

void update_members() {
  print(message::update_title);
  rewrite_archive([](TemporaryFile& temp) {
    if (state.member_table.empty()) return;
    AppendState run{text_streams::identity_of(temp.fd())};
    for (std::string_view name : state.member_table) append_member(name, run);
  });
}

}  // namespace kob
