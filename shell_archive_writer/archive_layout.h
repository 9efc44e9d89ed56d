#pragma once
// The pieces of a shell archive, and the forms in which a file name is written
// so that sh reads it back as exactly that name and runs nothing.
//
// Format (each "\n" reaches the archive as CR LF through the text writer):
//   # This is a shell archive.  Remove anything before this line, then
//   # unpack it by saving it in a file and typing "sh file".  (Files
//   # unpacked will be owned by you and have default permissions.)
//   #
//   # This archive contains:
//   #
//   # NAME                                  one line per file
//   #
// then per file:
//   (two empty lines)
//   echo x - NAME
//   cat > "NAME" << '//E*O*F NAME//'
//   the file's text, ending in LF
//   //E*O*F NAME//
//
// A plain name (see is_plain_name) is written exactly so. Any other name is
// written in single quotes, each quote in it as '\'' , in the echo line, the
// here-document line and the delimiter; the list line is a comment and the
// end-marker line is compared as it stands, so both hold the name unchanged.

#include <span>
#include <string>
#include <string_view>

namespace shellwrap {

// True when name holds a byte below 32 or the byte 127. Such a name could
// break a line of the archive (LF, CR) or act on the receiver's terminal, so
// the run refuses it.
bool has_control_byte(std::string_view name);

// True when sh reads name back unchanged as an unquoted word, inside double
// quotes and inside single quotes alike: ASCII letters, digits, space and
// ". _ - / :", and a backslash with such a character on each side (a DOS path).
bool is_plain_name(std::string_view name);

// The archive header (list lines in the order given), ending in LF.
std::string archive_header(std::span<const std::string_view> names);

// The two end markers of a file. The text of a file section normally sits in
// one here-document closed by the primary marker; a text line equal to the
// marker in force makes the copy close the here-document there and go on in a
// new one, appended to the same file, with the other marker.
enum class Marker { primary, alternate };

// The end-marker text without its line end: "//E*O*F NAME//" for the primary
// marker, the same followed by "+" for the alternate.
std::string end_marker(std::string_view name, Marker marker);

// How a here-document line sends its text to the file.
enum class Redirect {
  create,  // cat > NAME: the file's first here-document
  append,  // cat >> NAME: a later one, after a marker change
};

// The here-document line "cat > \"NAME\" << 'MARKER'\n" (or with ">>").
std::string here_document_line(std::string_view name, Redirect redirect, Marker marker);

// The opening of a file section: two empty lines, "echo x - NAME\n" and the
// first here-document line.
std::string section_start(std::string_view name);

}  // namespace shellwrap
