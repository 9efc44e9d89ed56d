#pragma once
// Every text shellwrap writes on standard error, in one table: the progress
// line of each file packed and the fatal error line.

#include <string_view>

namespace shellwrap::message {

// "a - NAME" and a line end, before a file's section is written.
constexpr std::string_view packing = "a - ";

// The fatal error line: "FATAL ERROR: MESSAGE" and a line end.
constexpr std::string_view fatal_prefix = "FATAL ERROR: ";

// Fixed MESSAGEs.
constexpr std::string_view insufficient_args = "insufficient args";
constexpr std::string_view output_cant_create = "output: cant create";
constexpr std::string_view input_cant_open = "input: cant open";
constexpr std::string_view not_enough_memory = "not enough memory";
// Followed by " NAME: REASON", the reason being the system's text
// ("output: cant write a.shar: No space left on device").
constexpr std::string_view output_cant_write = "output: cant write";
constexpr std::string_view input_cant_read = "input: cant read";
// Followed by " NAME" and bad_name_reason.
constexpr std::string_view input_bad_name = "input: bad name";
constexpr std::string_view bad_name_reason = ": control character in the name";
// Followed by ": NAME".
constexpr std::string_view input_is_output = "input: same as output";

}  // namespace shellwrap::message
