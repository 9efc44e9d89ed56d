#pragma once
// Ownership of file descriptors, and whether two names or descriptors are one file.

#include <sys/types.h>

#include <optional>

namespace text_streams {

// Owns one open file descriptor, or none (-1), and closes it exactly once:
// at close() or when destroyed. Move-only; release() hands the descriptor
// over without closing it. The destructor keeps errno, so that an error
// message composed while the stack unwinds still names the first failure.
class FileDescriptor {
 public:
  FileDescriptor() = default;
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor();
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.release()) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept;
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  // The descriptor, now the caller's to close; none is left here.
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  // Closes the descriptor; false (errno set) when the system reports a
  // failure, which for a file written through it can mean lost bytes.
  bool close();

 private:
  int fd_ = -1;
};

// A descriptor that someone else owns (a standard stream): used, never closed.
struct BorrowedDescriptor {
  int fd;
};

// Whether a path's last component is followed when it is a symbolic link.
enum class LinkRule {
  follow,       // the file the link leads to
  not_followed  // the link itself
};

// What tells one file from another, with its type and permission bits.
struct FileIdentity {
  dev_t device;
  ino_t inode;
  mode_t mode;
};

// The identity of the file at path or open at fd; none when it cannot be examined.
std::optional<FileIdentity> identity_of(const char* path, LinkRule links);
std::optional<FileIdentity> identity_of(int fd);

// True when both identities are known and are the same file (device and inode).
bool same_file(const std::optional<FileIdentity>& a, const std::optional<FileIdentity>& b);

// True when path names the file open at fd (through any hard link, and
// through symbolic links as links says).
bool is_file_behind(const char* path, int fd, LinkRule links);

}  // namespace text_streams
