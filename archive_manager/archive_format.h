#pragma once
// The archive format and the operations through which every command reads it.
//
// Format: an archive is a DOS text file holding, in any order, members and
// stray lines. A member is a member header line "<KOB>name:\tN lines" followed
// by exactly N line chunks (N modulo 65536); the count alone says where a
// member ends. A line chunk is the text up to and including the first LF, at
// most 255 characters. Any other chunk where a header is expected is a stray
// line: readers report it, the rewriting commands drop it.

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "member_index.h"
#include "messages.h"
#include "text_reader.h"
#include "text_writer.h"

namespace kob {

// The longest line chunk: one line of text yields ceil((length + 1) / 255) chunks.
constexpr std::size_t max_chunk_length = 255;
// The header marker that opens a member, matched without regard to case.
constexpr std::string_view header_marker = "<KOB>";

// The process-wide state of one run; reset() restores the defaults.
struct KobState {
  char command_letter = 0;                      // upper-cased first character of the first argument
  std::string archive_name;                     // the archive stem followed by ".KOB"
  std::string backup_name;                      // the archive stem followed by ".BAK"
  std::string temp_name = "KOB.TMP";            // always in the current directory
  std::vector<std::string_view> member_table;   // member names as typed, in command-line order
  MemberIndex member_index;                     // over member_table, made at its first use
  std::string_view line;                        // current line chunk, a view into input's buffer
  std::uint16_t line_count = 0;                 // chunks of the current member
  text_streams::TextReader* input = nullptr;    // the stream being read, or none
  bool archive_found = false;                   // the archive file was opened; then its
  mode_t archive_mode = 0;                      //   type and permission bits,
  uid_t archive_owner = 0;                      //   owner
  gid_t archive_group = 0;                      //   and group, which a new archive keeps,
  dev_t archive_device = 0;                     //   and the device and inode that tell it
  ino_t archive_inode = 0;                      //   from every other file
  text_streams::TextWriter* output = nullptr;   // the file being written, or none (not opened)
  text_streams::TextWriter* console = nullptr;  // standard output, a DOS text stream
  bool console_is_terminal = false;             // flush each message so that progress shows
  int exit_status = 0;                          // status of a run that completes

  void reset() { *this = KobState(); }
};

extern KobState state;

// Writes text to the console (LF as CR LF); flushed at once on a terminal.
void print(std::string_view text);

// Whether a LF at the end of a text is its line end or a character of it.
enum class FinalLineEnd {
  kept,     // a line of the archive: its LF ends the console line
  escaped,  // a name or a message, in which a LF is a control character too
};

// The text as a terminal is to show it: every control character in caret
// notation, as "^[" for ESC, "^M" for CR, "^J" for LF and "^?" for DEL,
// except TAB and, where final says so, a LF that ends the text; a C1 control
// (0x80..0x9F) as "M-" and the caret form of its low seven bits, also when it
// is written in UTF-8 (bytes C2 80 to C2 9F: "M-BM-^["). Every other byte,
// those of UTF-8 characters too, is kept.
std::string escaped_for_terminal(std::string_view text, FinalLineEnd final);

// Writes text that names come from (stored names, stray lines, file names of
// the command line, messages holding them) to the console: on a terminal as
// escaped_for_terminal gives it, so that no byte of it moves the cursor,
// erases a line or sends the terminal a command; to a file or a pipe
// unchanged.
void print_escaped(std::string_view text, FinalLineEnd final);

// The byte with a..z mapped to A..Z; every other value, 0x80..0xFF too, unchanged.
unsigned char upper_ascii(unsigned char byte);

// True when a and b agree in their first n bytes after upper_ascii (n = 0: true).
// A string shorter than n never agrees.
bool equal_prefix_nocase(std::size_t n, std::string_view a, std::string_view b);

// True when the chunk opens with the header marker in either letter case.
bool is_member_header(std::string_view chunk);

// The header text of the member header line in state.line: the line after the marker.
std::string_view header_text();

// Reads the line count of the member header line in state.line into
// state.line_count (low 16 bits of an optionally signed decimal number behind
// the first run of bytes above blank) and returns it.
std::uint16_t parse_line_count();

// The 1-based position of the first member table entry with which the header
// text begins (letters compared without regard to case), or 0. The member
// table is indexed at the first call and must not change after it.
std::size_t find_named_member();

// Reads the next chunk of state.input into state.line; false at the end of the
// data. A read error is not taken for the end: it ends the run.
bool read_line_chunk();

// Moves state.line_count chunks from state.input to state.output. The end of
// the data ends the run with "Premature EOF while copying data.", a failed
// write (or no output file) with "Output failure in copying data.".
void copy_member_chunks();

// Reads and drops state.line_count chunks; the end of the data ends the run
// with "Premature EOF while skipping data.".
void skip_member_chunks();

// Writes state.line_count chunks of state.input to the console as they are;
// the end of the data ends the run with "Premature EOF.".
void show_member_chunks();

// Prints message::stray_line and the stray line in state.line.
void report_stray_line();

// Opens the archive file for reading and notes its mode, owner and group;
// none when it does not exist. An archive that exists but cannot be opened
// (no permission, a directory) ends the run: "Cannot open archive file".
std::unique_ptr<text_streams::TextReader> open_archive();

// The archive scan, the one reading loop of every command: opens the archive
// file and reads it chunk by chunk to its end with state.input set to it. A
// member header line has its count parsed into state.line_count and is handed
// to member_action, whose contract is to read exactly state.line_count further
// chunks (through copy_member_chunks, skip_member_chunks or
// show_member_chunks), so that the scan goes on at the next header; what it
// does with the header text it does before its first read. Every other chunk
// is reported by the scan as a stray line. Returns false, reading nothing,
// when there is no archive file; one that cannot be opened or read ends the
// run.
bool scan_archive(const std::function<void()>& member_action);

// True while the archive is being scanned and path names the archive file
// (through any link to it). The archive is looked at once, when it is opened.
bool is_archive_file(const char* path);

}  // namespace kob
