// Differential target: the DOS text stream reader and writer against a plain
// model of their rules. Any disagreement about a byte, a chunk boundary or the
// end of the data is a finding.
//
// Input: byte 0 = read rule (bits 0-1, taken mod 3), writer check (bit 2),
// writer repeat count (bits 3-7); byte 1 = number of operations (mod 32), then
// two bytes per operation; then a piece count (mod 16) and two bytes per piece
// length (mod 4096); the rest is the file's bytes. The file reaches the reader
// through a packet socket, one piece per system read, so the fuzzer chooses
// where the reader's blocks end (a CR at the end of one block and its LF in the
// next, a line chunk that spans blocks).

#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "text_reader.h"
#include "text_writer.h"

namespace {

using text_streams::ReadRule;
using text_streams::TextReader;
using text_streams::TextWriter;

constexpr char cr = '\r';
constexpr char lf = '\n';
constexpr char ctrl_z = 26;

// The model of the read rules, written from their definition: byte 26 ends the
// data (except under crlf_only); a CR directly followed by LF is dropped; any
// other CR is dropped only under drop_every_cr.
std::string model_text(ReadRule rule, std::string_view raw) {
  if (rule != ReadRule::crlf_only) {
    std::size_t mark = raw.find(ctrl_z);
    if (mark != std::string_view::npos) raw = raw.substr(0, mark);
  }
  std::string text;
  for (std::size_t k = 0; k < raw.size(); ++k) {
    if (raw[k] == cr) {
      if (rule == ReadRule::drop_every_cr) continue;
      if (k + 1 < raw.size() && raw[k + 1] == lf) continue;
    }
    text.push_back(raw[k]);
  }
  return text;
}

// The model of a line chunk: up to and including the first LF, at most
// max_length bytes, or what is left.
std::size_t model_chunk_length(std::string_view left, std::size_t max_length) {
  std::size_t line_end = left.substr(0, max_length).find(lf);
  if (line_end != std::string_view::npos) return line_end + 1;
  return left.size() < max_length ? left.size() : max_length;
}

// The model of the writer: every LF becomes CR LF.
std::string model_written(std::string_view text) {
  std::string bytes;
  for (std::size_t start = 0; start <= text.size();) {
    std::size_t line_end = text.find(lf, start);
    if (line_end == std::string_view::npos) {
      bytes.append(text.substr(start));
      break;
    }
    bytes.append(text.substr(start, line_end - start));
    bytes += "\r\n";
    start = line_end + 1;
  }
  return bytes;
}

// A socket whose reads each return one of the pieces; empty pieces are left
// out, since an empty read means the end of a file.
int feed(const std::vector<std::string_view>& pieces) {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds) != 0)
    fuzz::finding("socketpair");
  for (std::string_view piece : pieces) {
    if (piece.empty()) continue;
    if (::send(fds[1], piece.data(), piece.size(), 0) != static_cast<ssize_t>(piece.size()))
      fuzz::finding("send");
  }
  ::close(fds[1]);
  return fds[0];
}

struct Operation {
  // 0 get, 1 read, 2 peek and consume, 3 read_chunk, 4 read_chunk(255),
  // 5 a read ahead where one may be made, then get
  unsigned kind;
  unsigned value;  // size or length parameter
};

// Reads the whole stream with the operations in turn and checks each result
// against the model; then checks that every later read reports the end.
void check_reader(ReadRule rule, const std::vector<Operation>& operations,
                  const std::vector<std::string_view>& pieces, std::string_view raw) {
  const std::string expected = model_text(rule, raw);
  TextReader reader(text_streams::FileDescriptor(feed(pieces)), rule);
  std::size_t position = 0;
  std::vector<char> buffer(1024);
  for (std::size_t step = 0;; ++step) {
    const Operation& operation = operations[step % operations.size()];
    std::string_view left = std::string_view(expected).substr(position);
    bool ended = false;
    if (operation.kind == 5 && reader.prepare_read_ahead()) reader.read_ahead();
    switch (operation.kind % 5) {
      case 0: {
        int byte = reader.get();
        if (left.empty()) {
          fuzz::check(byte == -1, "get() past the end gave a byte");
          ended = true;
        } else {
          fuzz::check(byte == static_cast<unsigned char>(left[0]), "get() gave the wrong byte",
                      left.substr(0, 16));
          ++position;
        }
        break;
      }
      case 1: {
        std::size_t capacity = 1 + operation.value % buffer.size();
        std::size_t count = reader.read(buffer.data(), capacity);
        fuzz::check(count <= capacity, "read() overran its capacity");
        fuzz::check((count == 0) == left.empty(),
                    "read() gave 0 before the end, or bytes after it");
        fuzz::check(std::string_view(buffer.data(), count) == left.substr(0, count),
                    "read() gave wrong bytes", left.substr(0, 16));
        position += count;
        ended = left.empty();
        break;
      }
      case 2: {
        std::string_view view = reader.peek();
        fuzz::check(view.empty() == left.empty(),
                    "peek() empty before the end, or not empty after it");
        fuzz::check(view == left.substr(0, view.size()), "peek() gave wrong bytes",
                    left.substr(0, 16));
        if (view.empty()) {
          ended = true;
        } else {
          std::size_t count = 1 + operation.value % view.size();
          reader.consume(count);
          position += count;
        }
        break;
      }
      default: {
        std::size_t max_length =
            operation.kind == 4 ? 255 : 1 + operation.value % TextReader::max_chunk_length;
        std::string_view chunk = reader.read_chunk(max_length);
        std::size_t length = model_chunk_length(left, max_length);
        fuzz::check(chunk == left.substr(0, length), "read_chunk() gave the wrong chunk", chunk);
        position += length;
        ended = left.empty();
        break;
      }
    }
    fuzz::check(!reader.at_end() || position == expected.size(),
                "at_end() before the text was used up");
    if (ended) break;
  }
  fuzz::check(reader.at_end(), "at_end() false after the end was reported");
  fuzz::check(!reader.failed(), "failed() without a read error");
  fuzz::check(reader.get() == -1, "get() gave a byte after the end");
  fuzz::check(reader.read_chunk(255).empty(), "read_chunk() gave a chunk after the end");
  fuzz::check(reader.peek().empty(), "peek() gave bytes after the end");
  fuzz::check(reader.read(buffer.data(), buffer.size()) == 0, "read() gave bytes after the end");
}

// Writes the pieces repeats times (byte by byte, expanded by the writer, or
// in their on-disk form past its block, flushing after some of them) into a
// memory file and compares the bytes with the model.
void check_writer(unsigned repeats, const std::vector<Operation>& operations,
                  const std::vector<std::string_view>& pieces) {
  int fd = ::memfd_create("written", MFD_CLOEXEC);
  if (fd < 0) fuzz::finding("memfd_create");
  // Each piece's expected bytes are made once: the repeats (which carry the
  // writer across its block boundary) then cost only copies.
  std::vector<std::string> expanded;
  for (std::string_view piece : pieces) expanded.push_back(model_written(piece));
  std::string expected;
  {
    TextWriter writer(text_streams::BorrowedDescriptor{fd});
    std::size_t step = 0;
    for (unsigned round = 0; round < repeats; ++round) {
      for (std::size_t k = 0; k < pieces.size(); ++k) {
        std::string_view piece = pieces[k];
        const Operation& operation = operations[step++ % operations.size()];
        if (operation.kind == 0 && piece.size() < 64) {
          for (char byte : piece) fuzz::check(writer.put(byte), "put() failed");
        } else if (operation.kind == 1) {
          // In its on-disk form, in two pieces (the first maybe empty) after
          // what is buffered.
          std::string& bytes = expanded[k];
          const std::size_t cut = operation.value % (bytes.size() + 1);
          iovec vector[2] = {{bytes.data(), cut}, {bytes.data() + cut, bytes.size() - cut}};
          fuzz::check(writer.write_through(vector, 2), "write_through() failed");
        } else {
          fuzz::check(writer.write(piece), "write() failed");
        }
        if (operation.value & 1) fuzz::check(writer.flush(), "flush() failed");
        expected += expanded[k];
      }
    }
    fuzz::check(writer.close(), "close() failed");
    fuzz::check(!writer.failed(), "failed() after a good close");
  }
  std::string written(expected.size() + 1, '\0');
  ssize_t count = ::pread(fd, written.data(), written.size(), 0);
  ::close(fd);
  fuzz::check(count == static_cast<ssize_t>(expected.size()),
              "writer wrote the wrong number of bytes");
  written.resize(static_cast<std::size_t>(count));
  fuzz::check(written == expected, "writer wrote wrong bytes");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::FuzzInput input(data, size);
  unsigned flags = input.byte();
  ReadRule rule = static_cast<ReadRule>((flags & 3) % 3);
  std::vector<Operation> operations(input.byte() % 32);
  for (Operation& operation : operations) {
    unsigned low = input.byte();
    unsigned high = input.byte();
    operation = {low % 6, high | ((low >> 3) << 8)};
  }
  if (operations.empty()) operations.push_back({4, 0});
  std::vector<std::size_t> lengths(input.byte() % 16);
  for (std::size_t& length : lengths) length = input.word() % 4096;
  std::string_view raw = input.rest();

  std::vector<std::string_view> pieces;
  std::string_view left = raw;
  for (std::size_t length : lengths) {
    pieces.push_back(left.substr(0, length));
    left.remove_prefix(pieces.back().size());
  }
  pieces.push_back(left);

  check_reader(rule, operations, pieces, raw);
  if (flags & 4) check_writer(1 + (flags >> 3) * 4, operations, pieces);
  return 0;
}
