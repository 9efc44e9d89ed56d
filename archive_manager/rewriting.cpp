#include "rewriting.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <string>

#include "archive_format.h"
#include "dos_files.h"
#include "scoped_stream.h"

namespace kob {

namespace {

[[noreturn]] void temp_error_exit(int error_number) {
  file_error_exit(message::temporary_not_created, state.temp_name, error_number);
}

[[noreturn]] void temp_refused(std::string_view reason) {
  file_error_exit(message::temporary_not_created, state.temp_name, reason);
}

// The directory part of path, or "." when it has none.
std::string directory_of(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Whether the temporary file was there before this run opened it.
enum class Origin { created, existing };

// Refuses a temporary file that is not this user's own plain file: a file
// with another name (a hard link to the archive or a member file), another
// user's file, anything but a regular file, or an existing read-only file
// would be emptied, written or renamed on someone else's behalf. (One this
// run created is writable through its descriptor whatever the umask did.)
void check_own_temporary_file(const struct stat& status, Origin origin) {
  if (S_ISLNK(status.st_mode)) temp_refused(message::is_symbolic_link);
  if (!S_ISREG(status.st_mode)) temp_refused(message::not_regular_file);
  if (status.st_nlink != 1) temp_refused(message::has_other_names);
  if (status.st_uid != ::geteuid()) temp_refused(message::owned_by_another_user);
  if (origin == Origin::existing && text_streams::is_read_only(status)) temp_error_exit(EACCES);
}

// Opens the temporary file for writing without emptying it: never through a
// symbolic link, never waiting on a FIFO or taking a terminal, and looked at
// through the descriptor before anything is written. Sets origin.
text_streams::FileDescriptor open_temporary_file(const char* name, Origin& origin) {
  struct stat status;
  // A first look by name gives the reason for a refusal; the look through
  // the descriptor below is the one that counts.
  if (::lstat(name, &status) == 0) {
    check_own_temporary_file(status, Origin::existing);
  } else if (errno != ENOENT) {
    temp_error_exit(errno);
  }
  constexpr int flags = O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  origin = Origin::created;
  text_streams::FileDescriptor fd(::open(name, flags | O_CREAT | O_EXCL, 0666));
  if (!fd && errno == EEXIST) {
    origin = Origin::existing;
    fd = text_streams::FileDescriptor(::open(name, flags));
  }
  if (!fd) {
    if (errno == ELOOP) temp_refused(message::is_symbolic_link);
    temp_error_exit(errno);
  }
  if (::fstat(fd.get(), &status) != 0) temp_error_exit(errno);
  check_own_temporary_file(status, origin);
  int file_flags = ::fcntl(fd.get(), F_GETFL);
  if (file_flags < 0 || ::fcntl(fd.get(), F_SETFL, file_flags & ~O_NONBLOCK) != 0)
    temp_error_exit(errno);
  return fd;
}

// Opens, locks and empties the temporary file; returns its descriptor.
text_streams::FileDescriptor acquire_temporary_file() {
  const char* name = state.temp_name.c_str();
  for (;;) {
    Origin origin;
    text_streams::FileDescriptor fd = open_temporary_file(name, origin);
    int locked;
    do {
      locked = ::flock(fd.get(), LOCK_EX);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) temp_error_exit(errno);
    // The name is not followed: a link put there since would be renamed in
    // place of the file written.
    if (text_streams::is_file_behind(name, fd.get(), text_streams::LinkRule::not_followed)) {
      // Looked at again under the lock: a link made while this run waited.
      struct stat status;
      if (::fstat(fd.get(), &status) != 0) temp_error_exit(errno);
      check_own_temporary_file(status, origin);
      if (::ftruncate(fd.get(), 0) != 0) temp_error_exit(errno);
      return fd;
    }
    // The run that held the lock renamed this file: start again with the name.
  }
}

// Asks the system to put a directory's entries on stable storage; the renames
// are done already, so a failure here is not reported.
void sync_directory(const std::string& path) {
  text_streams::FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd) ::fsync(fd.get());
}

// True when the temporary file and the archive's directory lie on different
// file systems, where no rename can make the one the other.
bool on_other_file_system(const std::string& archive, const char* temp) {
  struct stat directory, temporary;
  return ::stat(directory_of(archive).c_str(), &directory) == 0 && ::stat(temp, &temporary) == 0 &&
         directory.st_dev != temporary.st_dev;
}

bool is_regular_file(const char* path) {
  struct stat status;
  return ::lstat(path, &status) == 0 && S_ISREG(status.st_mode);
}

// The old backup file, put aside under a name of this run while the rotation
// runs, so that a rotation that fails can put it back: nothing is removed
// before the new archive has its name.
class BackupAside {
 public:
  // Refuses, before anything changes, a backup file that could not be
  // removed (a read-only file, a directory), then moves it aside.
  BackupAside() {
    const char* backup = state.backup_name.c_str();
    struct stat status;
    if (::lstat(backup, &status) != 0) {
      if (errno != ENOENT) file_error_exit(message::backup_not_removed, state.backup_name, errno);
      return;
    }
    if (S_ISDIR(status.st_mode))
      file_error_exit(message::backup_not_removed, state.backup_name, EISDIR);
    if (!S_ISLNK(status.st_mode) && text_streams::is_read_only(status))
      file_error_exit(message::backup_not_removed, state.backup_name, EACCES);
    aside_ = aside_name();
    if (!text_streams::rename_no_replace(backup, aside_.c_str()))
      file_error_exit(message::backup_not_removed, state.backup_name, errno);
  }
  BackupAside(const BackupAside&) = delete;
  BackupAside& operator=(const BackupAside&) = delete;

  // The rotation failed: the old backup file goes back under its name.
  [[noreturn]] void restore_and_fail(std::string_view what, std::string_view file,
                                     int error_number) {
    if (!aside_.empty() &&
        !text_streams::rename_no_replace(aside_.c_str(), state.backup_name.c_str()))
      file_error_exit(message::backup_kept_aside, aside_, errno);
    file_error_exit(what, file, error_number);
  }

  // The rotation went through: the old backup file goes.
  void remove() {
    if (!aside_.empty() && ::unlink(aside_.c_str()) != 0)
      file_error_exit(message::old_backup_not_removed, aside_, errno);
  }

 private:
  // The backup name followed by ".KOB-" and the process id, its last
  // component cut so that the whole stays within the longest name the
  // directory takes: a backup name of that length may have no room left.
  static std::string aside_name() {
    const std::string suffix = ".KOB-" + std::to_string(::getpid());
    const std::string& backup = state.backup_name;
    std::size_t start = backup.rfind('/') == std::string::npos ? 0 : backup.rfind('/') + 1;
    long longest = ::pathconf(directory_of(backup).c_str(), _PC_NAME_MAX);
    std::size_t limit = longest > 0 ? static_cast<std::size_t>(longest) : NAME_MAX;
    std::size_t keep = std::min(backup.size() - start, limit - suffix.size());
    return backup.substr(0, start + keep) + suffix;
  }

  std::string aside_;  // where the old backup file is, or empty when there was none
};

}  // namespace

// The writer owns the descriptor, so the lock lasts as long as the writer.
// Once finish() has put the file on stable storage the close at destruction
// cannot lose a byte; on the error path the file stays behind as written.
TemporaryFile::TemporaryFile() : writer_(acquire_temporary_file()) {
  writer_.write_out_early();  // finish() syncs it
}

void TemporaryFile::finish() {
  take_archive_attributes();
  if (!writer_.sync())
    file_error_exit(message::temporary_not_closed, state.temp_name, writer_.error_number());
}

void check_backup_without_archive() {
  struct stat status;
  if (::lstat(state.backup_name.c_str(), &status) == 0)
    error_exit(message::backup_without_archive(state.archive_name, state.backup_name));
}

void check_archive_can_be_read() {
  if (!open_archive()) check_backup_without_archive();
}

ArchiveLock::ArchiveLock() {
  const std::string directory = directory_of(state.archive_name);
  for (;;) {
    directory_ =
        text_streams::FileDescriptor(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!directory_) file_error_exit(message::archive_not_locked, state.archive_name, errno);
    int locked;
    do {
      locked = ::flock(directory_.get(), LOCK_EX);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) file_error_exit(message::archive_not_locked, state.archive_name, errno);
    // A link on the way may have been changed while this run waited.
    if (text_streams::is_file_behind(directory.c_str(), directory_.get(),
                                     text_streams::LinkRule::follow))
      return;
  }
}

void copy_without_named_members() {
  bool archive_read = scan_archive([] {
    if (find_named_member() != 0) {
      print(message::deleting);
      print_escaped(header_text(), FinalLineEnd::kept);
      skip_member_chunks();
      return;
    }
    if (!state.output->write(state.line)) error_exit(message::output_failure_header);
    copy_member_chunks();
  });
  if (!archive_read) print(message::creating_new_archive);
}

void TemporaryFile::take_archive_attributes() {
  const int fd = writer_.fd();
  if (!state.archive_found) {
    // A new archive: the mode any new file gets.
    mode_t mask = ::umask(0);
    ::umask(mask);
    if (::fchmod(fd, 0666 & ~mask) != 0)
      file_error_exit(message::temporary_mode_not_set, state.temp_name, errno);
    return;
  }
  // The owner first: a change of owner may clear permission bits.
  if (::geteuid() == 0 && ::fchown(fd, state.archive_owner, state.archive_group) != 0)
    file_error_exit(message::temporary_owner_not_set, state.temp_name, errno);
  if (::fchmod(fd, state.archive_mode & 0777) != 0)
    file_error_exit(message::temporary_mode_not_set, state.temp_name, errno);
}

void rotate_files() {
  const char* archive = state.archive_name.c_str();
  const char* backup = state.backup_name.c_str();
  const char* temp = state.temp_name.c_str();
  // Refused before anything changes, so that the backup file stays as it is.
  if (on_other_file_system(state.archive_name, temp)) {
    error_exit(message::archive_on_other_drive(state.archive_name, state.temp_name));
  }
  struct stat status;
  if (::lstat(archive, &status) != 0) {
    if (errno != ENOENT) file_error_exit(message::archive_not_opened, state.archive_name, errno);
    // No archive yet: the new one takes its name, and a backup file that
    // stands there is kept.
    check_backup_without_archive();
    if (!text_streams::rename_no_replace(temp, archive))
      file_error_exit(message::temporary_not_renamed(state.temp_name), state.archive_name, errno);
    sync_directory(directory_of(state.archive_name));
    sync_directory(".");
    return;
  }
  BackupAside old_backup;
  if (::link(archive, backup) == 0) {
    // The old archive has its second name: one rename puts the new one in its
    // place, so the archive name never lacks a complete archive.
    if (::rename(temp, archive) != 0) {
      int error_number = errno;
      ::unlink(backup);
      old_backup.restore_and_fail(message::temporary_not_renamed(state.temp_name),
                                  state.archive_name, error_number);
    }
  } else if ((errno == EPERM || errno == EOPNOTSUPP || errno == EMLINK) &&
             is_regular_file(archive)) {
    // A file system without hard links: two renames, the old archive put back
    // if the second fails.
    if (!text_streams::rename_no_replace(archive, backup))
      old_backup.restore_and_fail(message::backup_not_kept, state.backup_name, errno);
    if (!text_streams::rename_no_replace(temp, archive)) {
      int error_number = errno;
      text_streams::rename_no_replace(backup, archive);
      old_backup.restore_and_fail(message::temporary_not_renamed(state.temp_name),
                                  state.archive_name, error_number);
    }
  } else {
    old_backup.restore_and_fail(message::backup_not_kept, state.backup_name, errno);
  }
  old_backup.remove();
  sync_directory(directory_of(state.archive_name));
  sync_directory(".");
}

void rewrite_archive(const std::function<void(TemporaryFile&)>& append) {
  ArchiveLock lock;
  check_archive_can_be_read();
  TemporaryFile temp;
  ScopedStream output(state.output, &temp.writer());
  copy_without_named_members();
  append(temp);
  temp.finish();
  rotate_files();
}

void delete_members() {
  print(message::delete_title);
  rewrite_archive([](TemporaryFile&) {});
}

}  // namespace kob
