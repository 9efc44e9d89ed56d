#include "dos_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <utility>

namespace text_streams {

namespace {

constexpr mode_t write_bits = S_IWUSR | S_IWGRP | S_IWOTH;
constexpr mode_t new_file_mode = 0666;  // before the umask, as for any new file

bool read_only(const struct stat& status) { return (status.st_mode & write_bits) == 0; }

FileDescriptor refuse(FileDescriptor fd, int error) {
  fd = FileDescriptor();
  errno = error;
  return fd;
}

}  // namespace

FileDescriptor open_for_reading(const char* path) {
  FileDescriptor fd(::open(path, O_RDONLY | O_CLOEXEC));
  if (!fd) return fd;
  struct stat status;
  if (::fstat(fd.get(), &status) != 0) return refuse(std::move(fd), errno);
  if (S_ISDIR(status.st_mode)) return refuse(std::move(fd), EISDIR);
  return fd;
}

FileDescriptor open_for_writing(const char* path, WriteMode mode) {
  int append = mode == WriteMode::append ? O_APPEND : 0;
  // A file this call creates is writable whatever the umask made of its bits.
  FileDescriptor fd(::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | append, new_file_mode));
  if (fd || errno != EEXIST) return fd;
  // The name exists (or is a link): look at the file through the descriptor
  // before changing anything.
  fd = FileDescriptor(::open(path, O_WRONLY | O_CREAT | O_CLOEXEC | append, new_file_mode));
  if (!fd) return fd;
  struct stat status;
  if (::fstat(fd.get(), &status) != 0) return refuse(std::move(fd), errno);
  if (read_only(status)) return refuse(std::move(fd), EACCES);
  if (mode == WriteMode::truncate && S_ISREG(status.st_mode) && ::ftruncate(fd.get(), 0) != 0)
    return refuse(std::move(fd), errno);
  return fd;
}

bool is_read_only(const struct stat& status) { return read_only(status); }

bool is_read_only(const char* path) {
  struct stat status;
  return ::stat(path, &status) == 0 && read_only(status);
}

bool remove_file(const char* path) {
  struct stat status;
  if (::lstat(path, &status) != 0) return false;
  if (S_ISDIR(status.st_mode)) {
    errno = EISDIR;
    return false;
  }
  if (!S_ISLNK(status.st_mode) && read_only(status)) {
    errno = EACCES;
    return false;
  }
  return ::unlink(path) == 0;
}

bool rename_no_replace(const char* from, const char* to) {
  if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // The file system cannot rename without replacing: test for the target first.
  struct stat status;
  if (::lstat(to, &status) == 0) {
    errno = EEXIST;
    return false;
  }
  return ::rename(from, to) == 0;
}

}  // namespace text_streams
