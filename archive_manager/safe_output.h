#pragma once
// Opening an extracted member's file without leaving the current directory's
// tree and without touching anything but a regular file.

#include "file_descriptor.h"

namespace kob {

enum class OutputOpen {
  opened,       // a regular file, created or emptied
  leaves_tree,  // the name, resolved, would lead out of the current directory's tree
  not_regular,  // the name is a directory, FIFO, device or socket: not opened for writing
  failed,       // anything else (a missing directory, a read-only file); errno tells
};

struct MemberOutput {
  OutputOpen result = OutputOpen::failed;
  text_streams::FileDescriptor fd;  // the open file for OutputOpen::opened, else none
};

// Opens name (relative to the current directory) for writing as
// open_for_writing does: created when missing, emptied when it exists, a
// read-only file refused. Every symbolic link on the way is followed only
// while it stays beneath the current directory: an absolute link, or one
// whose target climbs out (as a directory part or as the final name, dangling
// or not), gives leaves_tree. Resolved by the kernel (openat2 with
// RESOLVE_BENEATH) where it has that call, else by walk_beneath.
MemberOutput open_member_output(const char* name);

// The resolution of open_member_output done component by component with
// O_NOFOLLOW, reading each link and going on through its target; for kernels
// without openat2. Opens the final file with flags and mode; returns the
// descriptor, or -1 with errno (EXDEV: the name leads out of the tree).
int walk_beneath(const char* name, int flags, unsigned mode);

}  // namespace kob
