#include "messages.h"

#include <cstring>
#include <initializer_list>

#include "archive_format.h"

namespace kob {

void error_exit(std::string_view text) {
  // What was written to the output file before the failure stays in it.
  if (state.output != nullptr) state.output->flush();
  print(message::error_prefix);
  print_escaped(text, FinalLineEnd::escaped);
  throw ErrorExit{failure_status};
}

void file_error_exit(std::string_view what, std::string_view file, std::string_view reason) {
  std::string text(what);
  text += ' ';
  text += file;
  text += ": ";
  text += reason;
  error_exit(text);
}

void file_error_exit(std::string_view what, std::string_view file, int error_number) {
  file_error_exit(what, file, std::string_view(std::strerror(error_number)));
}

namespace message {

namespace {

// The pieces one after another (built by appending: a temporary string on the
// left of + trips a false warning of GCC 12).
std::string joined(std::initializer_list<std::string_view> pieces) {
  std::string text;
  for (std::string_view piece : pieces) text += piece;
  return text;
}

}  // namespace

std::string added_line_count(std::uint64_t count) {
  return joined({"\t", std::to_string(count), " lines\n"});
}

std::string temporary_not_renamed(std::string_view temp) {
  return joined({"Cannot rename temporary file ", temp, " to"});
}

std::string backup_without_archive(std::string_view archive, std::string_view backup) {
  return joined({"Archive file ", archive, " does not exist, but backup file ", backup,
                 " does: rename the backup file to the archive name, or remove it."});
}

std::string archive_on_other_drive(std::string_view archive, std::string_view temp) {
  return joined({"Archive file ", archive, " is on another drive than ", temp});
}

}  // namespace message

}  // namespace kob
