#pragma once
// Rewriting an archive: the temporary file, the copy without named members,
// the rotation of backup, archive and temporary file, and the D command.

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

// Ends the run when the archive file exists but cannot be opened, before any
// file is created: only a missing archive is a new one.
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

// D: the copy without named members, then the rotation.
void delete_members();

}  // namespace kob
