#include "archive_layout.h"

namespace shellwrap {

namespace {

constexpr unsigned char delete_byte = 127;

// Characters that mean nothing to sh in an unquoted word, in double quotes or
// in single quotes, and that keep a backslash before them literal in double
// quotes.
bool is_plain_character(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ' ||
         c == '.' || c == '_' || c == '-' || c == '/' || c == ':';
}

// Appends text inside single quotes, where only the quote itself is special:
// each one closes the quotes, stands escaped, and opens them again.
void append_single_quoted(std::string& out, std::string_view text) {
  out += '\'';
  for (char c : text) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  out += '\'';
}

// How a plain name stands in its place; any other name is single-quoted.
enum class PlainName {
  bare,           // the echo line's word
  double_quoted,  // the here-document line's target
};

// The name as the echo line's word and as the here-document line's target.
std::string quoted_word(std::string_view name, PlainName plain) {
  std::string out;
  if (is_plain_name(name)) {
    const bool in_double_quotes = plain == PlainName::double_quoted;
    if (in_double_quotes) out += '"';
    out += name;
    if (in_double_quotes) out += '"';
  } else {
    append_single_quoted(out, name);
  }
  return out;
}

}  // namespace

bool has_control_byte(std::string_view name) {
  for (char c : name) {
    auto byte = static_cast<unsigned char>(c);
    if (byte < 32 || byte == delete_byte) return true;
  }
  return false;
}

bool is_plain_name(std::string_view name) {
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (is_plain_character(name[i])) continue;
    // A backslash is literal in all three places only with a plain character
    // on each side: at the end it would join the next line, and before a
    // quote, a dollar or a backslash it would escape it.
    bool between = name[i] == '\\' && i > 0 && i + 1 < name.size() &&
                   is_plain_character(name[i - 1]) && is_plain_character(name[i + 1]);
    if (!between) return false;
  }
  return true;
}

std::string archive_header(std::span<const std::string_view> names) {
  std::string header =
      "# This is a shell archive.  Remove anything before this line, then\n"
      "# unpack it by saving it in a file and typing \"sh file\".  (Files\n"
      "# unpacked will be owned by you and have default permissions.)\n"
      "#\n"
      "# This archive contains:\n"
      "#\n";
  for (std::string_view name : names) {
    header += "# ";
    header += name;
    header += '\n';
  }
  header += "#\n";
  return header;
}

std::string end_marker(std::string_view name, Marker marker) {
  std::string text = "//E*O*F ";
  text += name;
  text += "//";
  if (marker == Marker::alternate) text += '+';
  return text;
}

std::string here_document_line(std::string_view name, Redirect redirect, Marker marker) {
  std::string line = redirect == Redirect::create ? "cat > " : "cat >> ";
  line += quoted_word(name, PlainName::double_quoted);
  line += " << ";
  // The delimiter is quoted, so sh copies the text without expanding it and
  // takes the delimiter after quote removal: the end-marker text itself.
  append_single_quoted(line, end_marker(name, marker));
  line += '\n';
  return line;
}

std::string section_start(std::string_view name) {
  std::string start = "\n\necho x - ";
  start += quoted_word(name, PlainName::bare);
  start += '\n';
  start += here_document_line(name, Redirect::create, Marker::primary);
  return start;
}

}  // namespace shellwrap
