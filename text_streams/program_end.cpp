/*
 * Words failed system calls on files as message text, and compares two paths by the identity of
 * the file they lead to.
 */
#include "program_end.h"

#include <sys/stat.h>

#include <cstring>

#include "file_descriptor.h"

namespace text_streams {

std::string file_failure(std::string_view name, int error_number) {
  std::string subject(name);
  subject += ": ";
  subject += std::strerror(error_number);
  return subject;
}

bool same_regular_file(const char* input_path, const char* output_path) {
  auto input = identity_of(input_path, LinkRule::follow);
  // Input's mode is read only after the match, and then holds for both paths.
  return same_file(input, identity_of(output_path, LinkRule::follow)) && S_ISREG(input->mode);
}

}  // namespace text_streams
