#pragma once
// Texts that tests of every program build their inputs from: repeats, DOS
// line ends, and generated prose and bytes (the same for a seed in every build).

#include <cstddef>
#include <string>
#include <string_view>

namespace test_support {

// text written count times in a row.
std::string repeat(std::string_view text, std::size_t count);

// text as a DOS file holds it: every LF preceded by a CR.
std::string with_crlf(std::string_view text);

// text with every CR LF pair taken as one LF (a text-mode transfer).
std::string without_crlf(std::string_view text);

// English-like prose of exactly size bytes in LF lines of 60 to 80 characters,
// with a few tabs, digits and punctuation.
std::string english_text(std::size_t size, unsigned seed);

// size bytes of every value alike.
std::string random_bytes(std::size_t size, unsigned seed);

}  // namespace test_support
