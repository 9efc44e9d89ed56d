#pragma once
// Extraction of members into files: A (every member) and E (named members).

#include <string_view>

namespace kob {

// The member name of the header text in state.line: the text up to its first
// ':', or, without a ':', the text without its line end; cut at a NUL, where
// the system would cut the file name.
std::string_view member_name();

// True when name may be written under the current directory: not absolute and
// without a ".." component (components split on '/' and on '\').
bool is_safe_member_name(std::string_view name);

// Which members a run of extract_members writes out.
enum class Selection {
  every_member,   // A: the member table is not consulted
  named_members,  // E: the members that an entry of the member table selects
};

// A or E: writes every selected member into the file of its stored
// name, created or emptied, relative to the current directory. A member with
// an unsafe name, one that names the archive file itself, one whose name
// leads out of the current directory's tree through a symbolic link, and one
// whose name is not a regular file, is passed over with a message and makes
// the status 255 once the scan is done. A failed
// write or close of a file ends the run with "Output failure in copying data.".
void extract_members(Selection selection);

}  // namespace kob
