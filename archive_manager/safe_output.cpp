#include "safe_output.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace kob {

namespace {

constexpr unsigned new_file_mode = 0666;  // before the umask, as for any new file
// Never blocks on a FIFO (no reader: ENXIO) nor takes a terminal as the
// controlling one; only a regular file is then written.
constexpr int write_flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
// Links followed on one name before giving up, as the kernel does.
constexpr int max_links = 40;
// A kernel resolution raced with a rename (EAGAIN) is tried this often.
constexpr int max_retries = 8;

bool kernel_lacks_openat2 = false;

// Opens by the kernel's resolution; -1 with ENOSYS where the kernel has no openat2.
int open_by_kernel(const char* name, int flags, unsigned mode) {
  if (kernel_lacks_openat2) {
    errno = ENOSYS;
    return -1;
  }
  open_how how{};
  how.flags = static_cast<unsigned>(flags);
  how.mode = mode;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  for (int attempt = 0;; ++attempt) {
    long fd = ::syscall(SYS_openat2, AT_FDCWD, name, &how, sizeof how);
    if (fd >= 0) return static_cast<int>(fd);
    if (errno == EAGAIN && attempt < max_retries) continue;
    if (errno == ENOSYS) kernel_lacks_openat2 = true;
    return -1;
  }
}

int open_beneath(const char* name, int flags, unsigned mode) {
  int fd = open_by_kernel(name, flags, mode);
  // EPERM: a container's system-call filter may refuse openat2 itself; the
  // walk then gives the answer (EPERM again for a file that refuses it).
  if (fd >= 0 || (errno != ENOSYS && errno != EPERM)) return fd;
  return walk_beneath(name, flags, mode);
}

// The directories walked through, innermost last; closes them all.
struct DirectoryStack {
  std::vector<int> fds;
  ~DirectoryStack() {
    for (int fd : fds) ::close(fd);
  }
  int top() const { return fds.back(); }
};

// Puts the components of path in front of pending, in order.
void push_components(std::deque<std::string>& pending, std::string_view path) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    std::size_t stop = path.find('/', start);
    parts.emplace_back(path.substr(start, stop - start));
    if (stop == std::string_view::npos) break;
    start = stop + 1;
  }
  pending.insert(pending.begin(), parts.begin(), parts.end());
}

}  // namespace

int walk_beneath(const char* name, int flags, unsigned mode) {
  if (name[0] == '/') {
    errno = EXDEV;
    return -1;
  }
  DirectoryStack directories;
  int start = ::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (start < 0) return -1;
  directories.fds.push_back(start);
  std::deque<std::string> pending;
  push_components(pending, name);
  int links = 0;
  while (!pending.empty()) {
    std::string part = std::move(pending.front());
    pending.pop_front();
    bool last = pending.empty();
    if (part == "..") {
      if (directories.fds.size() == 1) {
        errno = EXDEV;
        return -1;
      }
      ::close(directories.top());
      directories.fds.pop_back();
    }
    if (part.empty() || part == "." || part == "..") {
      if (!last) continue;
      // The name ends in a directory: only a request for one gets it.
      if ((flags & O_DIRECTORY) == 0) {
        errno = EISDIR;
        return -1;
      }
      return ::fcntl(directories.top(), F_DUPFD_CLOEXEC, 0);
    }
    int fd = last ? ::openat(directories.top(), part.c_str(), flags | O_NOFOLLOW, mode)
                  : ::openat(directories.top(), part.c_str(),
                             O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
      if (last) return fd;
      directories.fds.push_back(fd);
      continue;
    }
    // A link stops O_NOFOLLOW: ELOOP for the final name, ENOTDIR on the
    // way; O_EXCL reports it as EEXIST. Anything else is the answer.
    if (errno != ELOOP && errno != ENOTDIR && errno != EEXIST) return -1;
    int error = errno;
    char target[PATH_MAX];
    ssize_t length = ::readlinkat(directories.top(), part.c_str(), target, sizeof target);
    if (length < 0) {
      errno = errno == EINVAL ? error : errno;  // not a link after all
      return -1;
    }
    if ((flags & O_EXCL) != 0 && last) {
      errno = EEXIST;  // O_EXCL never follows a link at the final name
      return -1;
    }
    if (++links > max_links || static_cast<std::size_t>(length) == sizeof target) {
      errno = ELOOP;
      return -1;
    }
    std::string_view link(target, static_cast<std::size_t>(length));
    if (link.empty() || link.front() == '/') {
      errno = EXDEV;
      return -1;
    }
    push_components(pending, link);
  }
  errno = EISDIR;
  return -1;
}

MemberOutput open_member_output(const char* name) {
  // A file this call creates is a new, empty regular file, writable through
  // its descriptor whatever the umask made of its bits: nothing to look at
  // and nothing to empty. (Emptying a file that is empty already is not
  // free either: the file system then writes it out at close.)
  int fd = open_beneath(name, write_flags | O_EXCL, new_file_mode);
  if (fd >= 0) return {OutputOpen::opened, text_streams::FileDescriptor(fd)};
  // An existing one is looked at through the descriptor before anything changes.
  if (errno == EEXIST) fd = open_beneath(name, write_flags, new_file_mode);
  if (fd < 0) {
    switch (errno) {
      case EXDEV:
        return {OutputOpen::leaves_tree, {}};
      case ENXIO:  // a FIFO without a reader, a socket, a device without its driver
        return {OutputOpen::not_regular, {}};
      case EISDIR: {
        // A directory stands there, or the name ends in '/' and names none:
        // only the first is a file that is not regular.
        int directory = open_beneath(name, O_PATH | O_DIRECTORY | O_CLOEXEC, 0);
        if (directory < 0) {
          errno = EISDIR;
          return {OutputOpen::failed, {}};
        }
        ::close(directory);
        return {OutputOpen::not_regular, {}};
      }
      default:
        return {OutputOpen::failed, {}};
    }
  }
  struct stat status;
  OutputOpen result = OutputOpen::opened;
  if (::fstat(fd, &status) != 0) {
    result = OutputOpen::failed;
  } else if (!S_ISREG(status.st_mode)) {
    result = OutputOpen::not_regular;
  } else if ((status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
    result = OutputOpen::failed;  // read-only, as on DOS: never emptied, even by root
    errno = EACCES;
  } else if (status.st_size != 0 && ::ftruncate(fd, 0) != 0) {
    result = OutputOpen::failed;
  }
  if (result == OutputOpen::opened) return {result, text_streams::FileDescriptor(fd)};
  int error = errno;
  ::close(fd);
  errno = error;
  return {result, {}};
}

}  // namespace kob
