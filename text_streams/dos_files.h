#pragma once
// File operations with DOS semantics on a POSIX host.
//
// A file whose write permission bits are all clear is read-only, as on DOS:
// it is never opened for writing, emptied or removed, even by root (for whom
// the permission bits alone would not stop it). A rename never replaces an
// existing file. Each call returns no descriptor or false with errno set on
// failure.

#include <sys/stat.h>

#include "file_descriptor.h"

namespace text_streams {

enum class WriteMode {
  truncate,  // created when missing, emptied when it exists
  append,    // created when missing; every write lands at the current end
  keep,      // created when missing, left as it is when it exists (writes start at its beginning)
};

// Opens a file for reading. A directory is refused (EISDIR).
FileDescriptor open_for_reading(const char* path);

// Opens a file for writing. A read-only file is refused (EACCES) and left as
// it was; a directory is refused (EISDIR). Only a regular file is emptied: a
// device or FIFO is opened as it is.
FileDescriptor open_for_writing(const char* path, WriteMode mode);

// True when path names an existing file whose write permission bits are all clear.
bool is_read_only(const char* path);
bool is_read_only(const struct stat& status);

// Removes a file. Refuses a read-only file (EACCES) and a directory (EISDIR).
bool remove_file(const char* path);

// Renames a file. Fails, changing nothing, when the target exists (EEXIST),
// when the source is missing, or across file systems (EXDEV).
bool rename_no_replace(const char* from, const char* to);

}  // namespace text_streams
