/*
 * Closes owned descriptors and tells files apart by the device and inode that stat, lstat or fstat
 * report.
 */
#include "file_descriptor.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace text_streams {

FileDescriptor::~FileDescriptor() {
  if (fd_ < 0) return;
  int saved = errno;
  ::close(fd_);
  errno = saved;
}

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
  if (this != &other) {
    // The old descriptor moves to a local whose destructor closes it at the end of this block,
    // after fd_ holds the new one.
    FileDescriptor gone(release());
    fd_ = other.release();
  }
  return *this;
}

bool FileDescriptor::close() {
  // The descriptor is gone after close() whatever it reports: never retried.
  int fd = release();
  // Holding none counts as success, so a second close() returns true.
  return fd < 0 || ::close(fd) == 0;
}

namespace {

FileIdentity identity(const struct stat& status) {
  return {status.st_dev, status.st_ino, status.st_mode};
}

}  // namespace

std::optional<FileIdentity> identity_of(const char* path, LinkRule links) {
  struct stat status;
  int result = links == LinkRule::follow ? ::stat(path, &status) : ::lstat(path, &status);
  if (result != 0) return std::nullopt;
  return identity(status);
}

std::optional<FileIdentity> identity_of(int fd) {
  struct stat status;
  if (::fstat(fd, &status) != 0) return std::nullopt;
  return identity(status);
}

bool same_file(const std::optional<FileIdentity>& a, const std::optional<FileIdentity>& b) {
  // Inode numbers are unique only within a device; mode is ignored, so a chmod between two lookups
  // changes nothing.
  return a && b && a->device == b->device && a->inode == b->inode;
}

bool is_file_behind(const char* path, int fd, LinkRule links) {
  return same_file(identity_of(path, links), identity_of(fd));
}

}  // namespace text_streams
