/*
 * Fills in the message before anything is thrown, so the ProgramEnd that run_tolvex catches
 * already owns its finished text.
 */
#include "error_report.h"

namespace tolvex {

std::string error_message(int code, std::string_view subject) {
  return huffman_errors::fill_format(error_format(code), code, subject);
}

void report_error(int code, std::string_view subject) {
  throw ProgramEnd{text_streams::error_status(code), code, error_message(code, subject)};
}

void report_usage() { throw ProgramEnd{255, 0, std::string(message::usage)}; }

}  // namespace tolvex
