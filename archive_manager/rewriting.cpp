#include "rewriting.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "archive_format.h"
#include "dos_files.h"
#include "scoped_stream.h"

namespace kob {

namespace {

constexpr std::string_view temp_failure = "Cannot create temporary file.";

// Opens, locks and empties the temporary file; returns its descriptor.
text_streams::FileDescriptor acquire_temporary_file() {
  const char* name = state.temp_name.c_str();
  for (;;) {
    struct stat named;
    // A link at the temporary name would send the new archive elsewhere.
    if (::lstat(name, &named) == 0 && !S_ISREG(named.st_mode)) error_exit(temp_failure);
    text_streams::FileDescriptor fd = text_streams::open_for_writing(name, text_streams::WriteMode::keep);
    if (!fd) error_exit(temp_failure);
    int locked;
    do {
      locked = ::flock(fd.get(), LOCK_EX);
    } while (locked != 0 && errno == EINTR);
    struct stat opened;
    if (locked != 0 || ::fstat(fd.get(), &opened) != 0 || !S_ISREG(opened.st_mode))
      error_exit(temp_failure);
    // The name is not followed: a link put there since would be renamed in
    // place of the file written.
    if (text_streams::is_file_behind(name, fd.get(), text_streams::LinkRule::not_followed)) {
      if (::ftruncate(fd.get(), 0) == 0) return fd;
      error_exit(temp_failure);
    }
    // The run that held the lock renamed this file: start again with the name.
  }
}

// The directory part of path, or "." when it has none.
std::string directory_of(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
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

}  // namespace

// The writer owns the descriptor, so the lock lasts as long as the writer.
// Once finish() has put the file on stable storage the close at destruction
// cannot lose a byte; on the error path the file stays behind as written.
TemporaryFile::TemporaryFile() : writer_(acquire_temporary_file()) {
  writer_.write_out_early();  // finish() syncs it
}

void TemporaryFile::finish() {
  if (!writer_.sync()) error_exit("Output failure in closing temporary file.");
}

void copy_without_named_members() {
  bool archive_read = scan_archive([] {
    if (find_named_member() != 0) {
      print("Deleting ");
      print(header_text());
      skip_member_chunks();
      return;
    }
    if (!state.output->write(state.line)) error_exit("Output failure at header copy.");
    copy_member_chunks();
  });
  if (!archive_read) print("\n\nCreating new archive file.\n");
}

void rotate_files() {
  const char* archive = state.archive_name.c_str();
  const char* backup = state.backup_name.c_str();
  const char* temp = state.temp_name.c_str();
  // Refused before anything changes, so that the backup file stays as it is.
  if (on_other_file_system(state.archive_name, temp)) error_exit("Archive file on another drive.");
  if (!text_streams::remove_file(backup) && errno != ENOENT) error_exit("Cannot remove backup file.");
  if (::link(archive, backup) == 0) {
    // The old archive has its second name: one rename puts the new one in its
    // place, so the archive name never lacks a complete archive.
    if (::rename(temp, archive) != 0) error_exit("Cannot rename temporary file.");
  } else if (errno == ENOENT) {
    // No archive yet (or no directory for it, which the rename reports).
    if (!text_streams::rename_no_replace(temp, archive)) error_exit("Cannot rename temporary file.");
  } else if ((errno == EPERM || errno == EOPNOTSUPP || errno == EMLINK) && is_regular_file(archive)) {
    // A file system without hard links: two renames, the old archive put back
    // if the second fails.
    if (!text_streams::rename_no_replace(archive, backup)) error_exit("Cannot keep backup file.");
    if (!text_streams::rename_no_replace(temp, archive)) {
      text_streams::rename_no_replace(backup, archive);
      error_exit("Cannot rename temporary file.");
    }
  } else {
    error_exit("Cannot keep backup file.");
  }
  sync_directory(directory_of(state.archive_name));
  sync_directory(".");
}

void delete_members() {
  print("Deleting member(s)\n\n");
  TemporaryFile temp;
  ScopedStream output(state.output, &temp.writer());
  copy_without_named_members();
  temp.finish();
  rotate_files();
}

}  // namespace kob
