#pragma once
// The reading commands that show an archive on the console: L and V.

namespace kob {

// L: prints "List contents", then every member's header text in archive order
// and every stray line; the archive file is only read.
void list_members();

// V: shows the text of every member that an entry of the member table selects,
// once each, framed by "=======" and "==EOM==" lines; other members are skipped.
void view_members();

}  // namespace kob
