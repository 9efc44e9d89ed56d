#pragma once
// Rewriting an archive: the temporary file, the copy without named members,
// the rotation of backup, archive and temporary file, and the D command.

#include <functional>

#include "file_descriptor.h"
#include "text_writer.h"

namespace kob {

// The temporary file "KOB.TMP" of one D or U run, held under an exclusive lock
// from before it is emptied until after the rotation, so that two runs in one
// directory never write it at once: a second run waits for the first to end.
class TemporaryFile {
 public:
  // Opens the file without emptying it, waits for the lock, makes sure the
  // name still refers to the locked file (another run may just have renamed
  // it to an archive), and only then empties it. A read-only file, a
  // directory, a symbolic link or any failure ends the run through the error
  // exit with "Cannot create temporary file.".
  TemporaryFile();
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  text_streams::TextWriter& writer() { return writer_; }
  int fd() const { return writer_.fd(); }

  // Gives the file the old archive's permission bits (and, run as root, its
  // owner and group), or for a new archive the mode of any new file under the
  // umask; then writes out everything buffered and puts the file on stable
  // storage. A failure ends the run ("Output failure in closing temporary
  // file").
  void finish();

 private:
  void take_archive_attributes();

  text_streams::TextWriter writer_;  // owns the descriptor, whose close releases the lock
};

// The lock of one D or U run on its archive, held from before the archive is
// read until after the rotation: an exclusive lock on the directory that
// holds the archive's name, so that every run on one archive waits for the
// one before it whatever its current directory and however it names the
// archive (through a link to the directory, or spelt otherwise). A directory
// that cannot be opened or locked ends the run ("Cannot lock archive file").
class ArchiveLock {
 public:
  // Waits for the lock, then makes sure the directory's name still leads to
  // the directory locked.
  ArchiveLock();
  ArchiveLock(const ArchiveLock&) = delete;
  ArchiveLock& operator=(const ArchiveLock&) = delete;

 private:
  text_streams::FileDescriptor directory_;  // its close releases the lock
};

// Ends the run when a backup file exists but the archive file does not: the
// backup may be the only copy of the archive (a run stopped between the
// renames of a rotation), and a new archive would remove it.
void check_backup_without_archive();

// Ends the run, before any file is created, when the archive file exists but
// cannot be opened (only a missing archive is a new one), or is missing while
// its backup file exists.
void check_archive_can_be_read();

// Copies the archive file into state.output (the temporary file) without the
// members that an entry of the member table selects ("Deleting" each) and
// without stray lines (reported). A missing archive is a new, empty one.
void copy_without_named_members();

// Makes the finished temporary file the archive file and keeps the old archive
// as the backup file. The archive name always refers to the complete old or
// the complete new archive; a step that fails ends the run through the error
// exit with the archive and the backup file as they were before it.
void rotate_files();

// The rewrite that D and U share: under the archive's lock, the copy without
// named members into the temporary file, then append (U's new members, none
// for D) writing to it, then the temporary file put on storage and rotated in.
void rewrite_archive(const std::function<void(TemporaryFile&)>& append);

// D: the copy without named members, then the rotation.
void delete_members();

}  // namespace kob
