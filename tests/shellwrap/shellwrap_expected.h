#pragma once
// Expected archive pieces written out by hand, as the receiver sees them on
// disk (CR LF line ends), for tests that compare whole archives.

#include <filesystem>
#include <string>
#include <vector>

#include "program_runner.h"

namespace shellwrap_test {

inline const std::filesystem::path program = SHELLWRAP_PATH;

// Run options: the given working directory, standard input from /dev/null.
inline test_support::RunOptions in_directory(const std::filesystem::path& directory) {
  test_support::RunOptions options;
  options.directory = directory;
  options.no_input = true;
  return options;
}

// The fixed header lines before the list of files.
inline const std::string header_top =
    "# This is a shell archive.  Remove anything before this line, then\r\n"
    "# unpack it by saving it in a file and typing \"sh file\".  (Files\r\n"
    "# unpacked will be owned by you and have default permissions.)\r\n"
    "#\r\n"
    "# This archive contains:\r\n"
    "#\r\n";

// The whole header listing names (used as they are: no quoting in comments).
inline std::string header(const std::vector<std::string>& names) {
  std::string text = header_top;
  for (const auto& name : names) text += "# " + name + "\r\n";
  return text + "#\r\n";
}

// The section of a file whose name needs no quoting, around its text as it
// stands in the archive (already ending in CR LF, or empty).
inline std::string plain_section(const std::string& name, const std::string& archived_text) {
  return "\r\n\r\necho x - " + name + "\r\ncat > \"" + name + "\" << '//E*O*F " + name + "//'\r\n" +
         archived_text + "//E*O*F " + name + "//\r\n";
}

}  // namespace shellwrap_test
