/*
 * Expands message formats, words failed system calls on files, and tells whether two paths lead to
 * one regular file.
 */
#include "program_end.h"

#include <sys/stat.h>

#include <cstring>

#include "file_descriptor.h"

namespace huffman_common {

std::string fill_format(const char* format, int code, std::string_view subject) {
  std::string message;
  for (; *format != '\0'; ++format) {
    // At a final '%', format[1] is the terminating NUL, so the '%' is copied as it stands.
    if (format[0] == '%' && format[1] == 's') {
      // Appended text is not scanned again, so a "%d" inside a file name stays.
      message += subject;
      ++format;
    } else if (format[0] == '%' && format[1] == 'd') {
      message += std::to_string(code);
      ++format;
    } else {
      message += *format;
    }
  }
  return message;
}

std::string file_failure(std::string_view name, int error_number) {
  std::string subject(name);
  subject += ": ";
  subject += std::strerror(error_number);
  return subject;
}

bool same_regular_file(const char* input_path, const char* output_path) {
  using text_streams::LinkRule;
  auto input = text_streams::identity_of(input_path, LinkRule::follow);
  // One mode test serves both paths, as they already name the same file.
  return text_streams::same_file(input, text_streams::identity_of(output_path, LinkRule::follow)) &&
         S_ISREG(input->mode);
}

}  // namespace huffman_common
