#pragma once
// Every message tolvex and tolvpack write, in one table: the usage lines and
// the format of each error code's message. The two programs share their
// codes for the failures of the host system (5, 6, 8, 9), and so the
// messages of those codes, which stand here once.
//
// A format has one "%d" for the code; the formats of codes that name a file
// have one "%s" before it, filled by file_failure's "NAME: REASON" or a name.

#include <string>
#include <string_view>

namespace huffman_errors {

// The error codes both programs use for the same failure of the host system.
// The exit status is 256 - code.
enum CommonCode : int {
  input_not_opened = 5,       // the input file could not be opened
  output_not_opened = 6,      // the output file could not be created (or emptied)
  output_write_failed = 8,    // a write, flush or close of the output failed
  same_input_and_output = 9,  // the output names the input file
  not_enough_memory = 15,     // an allocation failed
};

// A message format filled in: each "%s" by subject, each "%d" by code.
// Built piece by piece, so a file name of any length fits.
std::string fill_format(const char* format, int code, std::string_view subject);

// The format of a code both programs share (5, 6, 8, 9); none for another code.
const char* common_error_format(int code);

// What the messages call the standard streams.
constexpr const char* standard_input_name = "(standard input)";
constexpr const char* standard_output_name = "(standard output)";

}  // namespace huffman_errors

namespace tolvex {

// Error codes of tolvex. The exit status is 256 - code.
enum ErrorCode : int {
  password_required = 1,  // type byte 3 and no password given
  invalid_password = 2,   // a stored password byte differs
  end_in_password = 3,    // the input ended inside the password field
  unexpected_end = 4,     // the input ended while bits were still needed
  not_enough_memory = huffman_errors::not_enough_memory,  // the node store's first array failed
  allocation_problem = 30,  // the node store was not obtained (second array failed)
  // Failures of the host system and of oversized trees, each with a code of its own.
  input_not_opened = huffman_errors::input_not_opened,
  output_not_opened = huffman_errors::output_not_opened,  // created or emptied
  node_store_overflow = 7,  // the code trees need more internal nodes than the store holds
  output_write_failed = huffman_errors::output_write_failed,
  // The output names the input file, which opening it would empty.
  same_input_and_output = huffman_errors::same_input_and_output,
};

}  // namespace tolvex

namespace tolvex::message {

constexpr std::string_view usage = "Usage: tolvex [inputfile [outputfile] ]\n";

// The format of every error code of tolvex; "Error %d\n" for a code it has not.
const char* error_format(int code);

}  // namespace tolvex::message

namespace tolvpack {

// Error codes of tolvpack. The exit status is 256 - code; each message names the file.
enum ErrorCode : int {
  input_not_opened = huffman_errors::input_not_opened,
  // The output, or its temporary file beside it, could not be created.
  output_not_opened = huffman_errors::output_not_opened,
  // A write, close or the final rename of the output failed.
  output_write_failed = huffman_errors::output_write_failed,
  same_input_and_output = huffman_errors::same_input_and_output,
  input_read_failed = 10,  // a read of the input failed
  empty_input = 11,        // the text is empty: a count of 0 would stand for 2^32 bytes
  input_too_long = 12,     // the text is longer than 2^32 bytes
  input_changed = 13,      // the second reading of the input gave another length
  spool_failed = 14,       // standard input could not be kept for its second reading
  not_enough_memory = huffman_errors::not_enough_memory,
};

}  // namespace tolvpack

namespace tolvpack::message {

constexpr std::string_view usage = "Usage: tolvpack [inputfile [outputfile [password]]]\n";
// Code 15, written without allocating anything.
constexpr std::string_view out_of_memory = "Not enough memory (Error 15)\n";
// The reason given with code 6 for an output that is a terminal.
constexpr std::string_view terminal_refused = "compressed data is not written to a terminal";
// The format of every error code of tolvpack that names a file; empty for another code.
const char* error_format(int code);

}  // namespace tolvpack::message
