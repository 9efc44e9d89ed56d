#pragma once
// What every fuzz target shares: splitting an input into control values and
// payload bytes, reporting a finding, a scratch directory with whole-file
// reads and writes, and the DOS line-end conversions the models use.
//
// Every target reads a few control bytes from the front of its input and
// treats the rest as the payload (file contents), so seeds stay easy to write
// by hand: a short header followed by the text itself. Reading past the end
// gives zeros, so every input, however short, is valid.

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "test_texts.h"

// Where the sanitizers write their reports; weak, so that builds without a
// sanitizer runtime link too.
extern "C" __attribute__((weak)) void __sanitizer_set_report_fd(void* fd);

namespace fuzz {

class FuzzInput {
 public:
  FuzzInput(const std::uint8_t* data, std::size_t size)
      : data_(reinterpret_cast<const char*>(data)), size_(size) {}

  // The next byte, or 0 once the input is used up.
  unsigned byte() { return position_ < size_ ? static_cast<unsigned char>(data_[position_++]) : 0; }

  // The next two bytes as a little-endian number.
  unsigned word() {
    unsigned low = byte();
    return low | (byte() << 8);
  }

  // Up to count bytes, fewer at the end of the input.
  std::string_view bytes(std::size_t count) {
    std::size_t take = count < size_ - position_ ? count : size_ - position_;
    std::string_view taken(data_ + position_, take);
    position_ += take;
    return taken;
  }

  // Text up to the next byte separator (not included), or to the end.
  std::string_view until(char separator) {
    std::size_t start = position_;
    while (position_ < size_ && data_[position_] != separator) ++position_;
    std::string_view taken(data_ + start, position_ - start);
    if (position_ < size_) ++position_;
    return taken;
  }

  // Everything not yet taken.
  std::string_view rest() { return bytes(size_ - position_); }

  bool empty() const { return position_ >= size_; }

 private:
  const char* data_;
  std::size_t size_;
  std::size_t position_ = 0;
};

// The descriptor of the real standard error. The targets redirect 1 and 2 to
// capture what a program prints; findings and sanitizer reports still go here.
inline int report_fd() {
  static const int fd = [] {
    int copy = ::fcntl(2, F_DUPFD_CLOEXEC, 100);
    if (copy < 0) copy = 2;
    if (__sanitizer_set_report_fd != nullptr)
      __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<std::intptr_t>(copy)));
    return copy;
  }();
  return fd;
}

// Reports a disagreement with the model and aborts, which the fuzzing engine
// (or the replay test) records as a finding together with the input.
[[noreturn]] inline void finding(const char* what, std::string_view detail = {}) {
  std::string text = std::string("FINDING: ") + what;
  if (!detail.empty()) {
    text += " [";
    for (unsigned char byte : detail.substr(0, 300)) {
      char escaped[8];
      if (byte >= 32 && byte < 127 && byte != '\\') {
        text.push_back(static_cast<char>(byte));
      } else {
        std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
        text += escaped;
      }
    }
    text += "]";
  }
  text += "\n";
  if (::write(report_fd(), text.data(), text.size()) < 0) std::abort();
  std::abort();
}

// A directory of the target's own, made on first use (in /dev/shm, a memory
// file system, where there is one) and removed with everything in it when
// the process exits normally.
inline const char* scratch_directory(const char* prefix) {
  static char path[256];
  if (path[0] == '\0') {
    const char* base = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    std::snprintf(path, sizeof path, "%s/%s-XXXXXX", base, prefix);
    if (::mkdtemp(path) == nullptr) {
      path[0] = '\0';
      finding("cannot make a scratch directory");
    }
    std::atexit([] {
      std::error_code error;
      std::filesystem::remove_all(path, error);
    });
  }
  return path;
}

inline void check(bool holds, const char* what, std::string_view detail = {}) {
  if (!holds) finding(what, detail);
}

// A finding unless actual equals expected; the report shows both from a
// little before the first byte where they differ.
inline void check_equal(std::string_view actual, std::string_view expected, const char* what) {
  if (actual == expected) return;
  std::size_t at = 0;
  while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
  std::size_t from = at > 40 ? at - 40 : 0;
  std::string detail = "at byte " + std::to_string(at) + ": actual ";
  detail += actual.substr(from, 120);
  detail += " | expected ";
  detail += expected.substr(from, 120);
  finding(what, detail);
}

// A memory file that stands in for descriptor fd (1 or 2) while it lives, so
// that what a program prints there can be compared; restores fd at the end.
class CapturedOutput {
 public:
  explicit CapturedOutput(int fd) : fd_(fd) {
    report_fd();
    saved_ = ::fcntl(fd, F_DUPFD_CLOEXEC, 10);
    file_ = ::memfd_create("captured", MFD_CLOEXEC);
    if (saved_ < 0 || file_ < 0 || ::dup2(file_, fd) < 0) finding("cannot capture an output");
  }
  ~CapturedOutput() {
    ::dup2(saved_, fd_);
    ::close(saved_);
    ::close(file_);
  }
  CapturedOutput(const CapturedOutput&) = delete;
  CapturedOutput& operator=(const CapturedOutput&) = delete;

  // Everything written so far.
  std::string text() const { return file_text(file_); }

  // The whole content of an open file.
  static std::string file_text(int fd) {
    std::string bytes;
    char block[65536];
    for (off_t offset = 0;;) {
      ssize_t count = ::pread(fd, block, sizeof block, offset);
      if (count <= 0) break;
      bytes.append(block, static_cast<std::size_t>(count));
      offset += count;
    }
    return bytes;
  }

 private:
  int fd_;
  int saved_ = -1;
  int file_ = -1;
};

// This process's scratch directory (see scratch_directory), named after the program.
inline const std::string& scratch() {
  static const std::string path = scratch_directory(program_invocation_short_name);
  return path;
}

// Makes the file path (relative to the directory open as directory) hold
// exactly bytes; a failure is a finding.
inline void write_whole(const std::string& path, std::string_view bytes, mode_t mode = 0644,
                        int directory = AT_FDCWD) {
  int fd = ::openat(directory, path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) finding("cannot write a scratch file", path);
  for (std::size_t done = 0; done < bytes.size();) {
    ssize_t count = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) finding("cannot write a scratch file", path);
    done += static_cast<std::size_t>(count);
  }
  ::close(fd);
}

// The whole content of the file path; none when it cannot be opened.
inline std::optional<std::string> read_whole(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string bytes = CapturedOutput::file_text(fd);
  ::close(fd);
  return bytes;
}

// The DOS line-end conversions of the tests (test_texts.h).
using test_support::with_crlf;
using test_support::without_crlf;

}  // namespace fuzz
