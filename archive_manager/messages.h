#pragma once
// Every text KOB writes on the console, in one table: the banner, the usage
// text, the commands' titles and progress, and the error messages with the
// error exits that write them. Console text ends lines in LF (written as
// CR LF); an error message has no line end.

#include <cstdint>
#include <string>
#include <string_view>

namespace kob {

// Status of the usage text and of every error exit.
constexpr int failure_status = 255;

// Thrown by error_exit and caught by the program entry, which returns status.
struct ErrorExit {
  int status;
};

// The error exit: flushes the file being written, prints error_prefix and the
// message on the console without a line end, and throws ErrorExit{255}.
[[noreturn]] void error_exit(std::string_view message);

// The error exit for a failed file operation: "ERROR: WHAT FILE: REASON",
// the reason being the system's text for error_number.
[[noreturn]] void file_error_exit(std::string_view what, std::string_view file, int error_number);
// The same with a reason of KOB's own.
[[noreturn]] void file_error_exit(std::string_view what, std::string_view file,
                                  std::string_view reason);

namespace message {

// The banner screen (placed by cursor sequences) and the usage text.
constexpr std::string_view banner_title = "KOB (MSDOS Version 2)";
// The credit line on row 3; it starts at column 29 of an 80-column screen.
constexpr std::string_view credit_line = "Text file archive manager";
constexpr std::string_view processing_archive = "Processing archive ";  // then the archive name
constexpr std::string_view usage =
    "\nUSAGE: KOB <adeluv> <archvfile> [<memberfiles>]"
    "\n\ta - extract All members"
    "\n\td - Delete named members"
    "\n\te - Extract named members"
    "\n\tl - List all members"
    "\n\tu - Update (add, replace) named members"
    "\n\tv - View named members";

// The commands' titles.
constexpr std::string_view list_title = "List contents\n\n";
constexpr std::string_view explode_title = "eXplode archive\n\n";
constexpr std::string_view extract_title = "Extract member(s)\n\n";
constexpr std::string_view delete_title = "Deleting member(s)\n\n";
constexpr std::string_view update_title = "Appending to archive\n\n";

// Progress, each followed by a header text or a member name.
constexpr std::string_view stray_line = "**not hdr**-->";
constexpr std::string_view extracting = "Extracting ";
constexpr std::string_view deleting = "Deleting ";
constexpr std::string_view adding = "  Adding ";
constexpr std::string_view creating_new_archive = "\n\nCreating new archive file.\n";
// The frame of a viewed member: after its header, and after its text.
constexpr std::string_view view_start = "=======\n";
constexpr std::string_view view_end = "==EOM==\n\n";

// The line that shows an added member's chunk count behind its name.
std::string added_line_count(std::uint64_t count);

// The opening of every error message.
constexpr std::string_view error_prefix = "ERROR: ";

// Error messages of the archive scan.
constexpr std::string_view premature_eof = "Premature EOF.";
constexpr std::string_view premature_eof_copying = "Premature EOF while copying data.";
constexpr std::string_view premature_eof_skipping = "Premature EOF while skipping data.";
constexpr std::string_view output_failure_copying = "Output failure in copying data.";
constexpr std::string_view output_failure_header = "Output failure at header copy.";
constexpr std::string_view output_failure_appending = "Output failure while appending.";
constexpr std::string_view member_too_long = "Member file too long.";
constexpr std::string_view temporary_named_as_member = "Temporary file named as member.";
constexpr std::string_view member_not_storable = "Member name cannot be stored.";
constexpr std::string_view member_changed = "Member file changed while appending.";
// Written without the error exit, when no memory is left to run it.
constexpr std::string_view not_enough_memory = "Not enough memory.";
// Written on standard error, followed by the system's reason, when the
// console that L or V writes to was closed at the start.
constexpr std::string_view console_closed = "Output failure on standard output: ";

// The WHAT of file_error_exit: "ERROR: WHAT FILE: REASON".
constexpr std::string_view archive_not_opened = "Cannot open archive file";
constexpr std::string_view archive_read_failure = "Input failure in reading archive";
constexpr std::string_view archive_not_locked = "Cannot lock archive file";
constexpr std::string_view temporary_not_created = "Cannot create temporary file";
constexpr std::string_view temporary_not_closed = "Output failure in closing temporary file";
constexpr std::string_view temporary_mode_not_set = "Cannot set mode of temporary file";
constexpr std::string_view temporary_owner_not_set = "Cannot set owner of temporary file";
constexpr std::string_view backup_not_removed = "Cannot remove backup file";
constexpr std::string_view backup_not_kept = "Cannot keep backup file";
constexpr std::string_view backup_kept_aside = "Backup file kept as";
constexpr std::string_view old_backup_not_removed = "Cannot remove old backup file";
constexpr std::string_view member_not_opened = "Cannot open member file";
constexpr std::string_view member_read_failure = "Input failure in reading member file";
// "Cannot rename temporary file TEMP to", the WHAT for the archive's name.
std::string temporary_not_renamed(std::string_view temp);

// KOB's own REASONs for a file refused.
constexpr std::string_view is_symbolic_link = "Is a symbolic link";
constexpr std::string_view not_regular_file = "Not a regular file";
constexpr std::string_view has_other_names = "File has other names (hard links)";
constexpr std::string_view owned_by_another_user = "Owned by another user";

// The rotation refused: a backup file left by an earlier run without its
// archive, and an archive on another file system than the temporary file.
std::string backup_without_archive(std::string_view archive, std::string_view backup);
std::string archive_on_other_drive(std::string_view archive, std::string_view temp);

// A stored member refused at extraction, the scan going on: each after
// error_prefix and followed by the header text.
constexpr std::string_view unsafe_member_name = "Unsafe member name, not extracted: ";
constexpr std::string_view member_overwrites_archive =
    "Member would overwrite the archive, not extracted: ";
constexpr std::string_view member_leaves_directory =
    "Member name leads out of the current directory, not extracted: ";
constexpr std::string_view member_not_regular_file =
    "Member name is not a regular file, not extracted: ";

}  // namespace message

}  // namespace kob
