// The bulk scans in every form this processor has: each gives the portable
// form's results on the same inputs, and the portable form gives what the
// stream rules define. Inputs end at a page that may not be read, so a scan
// that reads past its input fails here in any build; outputs are exactly as
// large as the room given, for the sanitizers.

#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <span>
#include <string>
#include <vector>

#include "vector_forms.h"

namespace {

using text_streams::BareLf;
using text_streams::ChunkRun;
using text_streams::ChunkTally;
using text_streams::Expansion;
using text_streams::LineKernels;
using text_streams::VectorForm;

// A copy of bytes that ends where an unreadable page begins.
class GuardedBytes {
 public:
  explicit GuardedBytes(const std::string& bytes) {
    const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    length_ = (bytes.size() + page - 1) / page * page + page;
    void* memory =
        ::mmap(nullptr, length_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) throw std::bad_alloc();
    memory_ = static_cast<char*>(memory);
    char* guard = memory_ + length_ - page;
    if (::mprotect(guard, page, PROT_NONE) != 0) throw std::bad_alloc();
    begin_ = guard - bytes.size();
    std::copy(bytes.begin(), bytes.end(), begin_);
  }
  ~GuardedBytes() { ::munmap(memory_, length_); }
  GuardedBytes(const GuardedBytes&) = delete;
  GuardedBytes& operator=(const GuardedBytes&) = delete;

  const char* begin() const { return begin_; }

 private:
  char* memory_ = nullptr;
  std::size_t length_ = 0;
  char* begin_ = nullptr;
};

const LineKernels& portable() { return *text_streams::kernels_of(VectorForm::portable); }

// Pseudo-random text of about size bytes: lines of every length around the
// 64-byte step, the 255-byte chunk and twice it, ended by LF, CR LF, a lone
// CR, CR CR LF or nothing, with high bytes and NULs among the letters.
std::string random_text(std::uint32_t seed, std::size_t size) {
  std::string text;
  auto next = [&seed](std::uint32_t range) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % range;
  };
  static const std::size_t lengths[] = {0,   1,   2,   31,  32,  62,  63,  64,  65, 127,
                                        128, 129, 253, 254, 255, 256, 509, 510, 511};
  static const char* const ends[] = {"\n", "\n", "\r\n", "\r\n", "\r", "\r\r\n", ""};
  static const char letters[] = {'a', 'b', '/', ' ', '\xff', '\x80', '\0', '\t'};
  while (text.size() < size) {
    std::size_t length = next(3) == 0 ? lengths[next(std::size(lengths))] : next(90);
    for (std::size_t k = 0; k < length; ++k) text.push_back(letters[next(std::size(letters))]);
    text += ends[next(std::size(ends))];
  }
  return text;
}

// The inputs every kernel is run on: short texts of every length up to past
// two steps and the loops' over-read margins, long lines at the chunk
// length, runs of line ends, and random texts.
std::vector<std::string> input_table() {
  std::vector<std::string> texts = {"", "\n", "\r", "\r\n", "\n\r", "\r\r\n\n"};
  for (std::size_t length = 1; length <= 200; ++length) {
    std::string line(length, 'x');
    texts.push_back(line);
    texts.push_back(line + "\n");
    texts.push_back(line + "\r\n" + line);
    texts.push_back(std::string(length, '\n'));
    std::string crlfs;
    for (std::size_t k = 0; k < length; ++k) crlfs += k % 3 == 0 ? "\r\n" : "\r";
    texts.push_back(crlfs);
  }
  for (std::size_t length : {254u, 255u, 256u, 300u, 509u, 510u, 511u, 2100u}) {
    texts.push_back(std::string(length, 'y') + "\n" + std::string(length, 'z') + "\r\nend\n");
    texts.push_back(std::string(length, 'y'));
  }
  for (std::uint32_t seed = 1; seed <= 12; ++seed)
    texts.push_back(random_text(seed, 300 + 700 * seed));
  return texts;
}

const std::vector<std::string>& inputs() {
  static const std::vector<std::string> table = input_table();
  return table;
}

const std::size_t chunk_lengths[] = {255, 64, 63, 2, 1, 2048};

class Forms : public testing::TestWithParam<VectorForm> {
 protected:
  const LineKernels& form() const { return *text_streams::kernels_of(GetParam()); }
};

TEST(VectorForms, WidestFormTheProcessorHasIsChosen) {
  std::span<const VectorForm> forms = text_streams::available_forms();
  ASSERT_FALSE(forms.empty());
  EXPECT_EQ(forms.front(), VectorForm::portable);
  EXPECT_EQ(text_streams::line_kernels().form, forms.back());
  for (VectorForm form : forms) {
    ASSERT_NE(text_streams::kernels_of(form), nullptr) << text_streams::form_name(form);
    EXPECT_EQ(text_streams::kernels_of(form)->form, form);
  }
#if defined(__x86_64__)
  __builtin_cpu_init();
  EXPECT_NE(std::find(forms.begin(), forms.end(), VectorForm::sse2), forms.end());
  const bool avx512 = __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi2");
  EXPECT_EQ(std::find(forms.begin(), forms.end(), VectorForm::avx2) != forms.end(),
            static_cast<bool>(__builtin_cpu_supports("avx2")));
  EXPECT_EQ(std::find(forms.begin(), forms.end(), VectorForm::avx512) != forms.end(), avx512);
#endif
}

TEST_P(Forms, FindCrlfAtEveryLengthAndOffset) {
  // Spans of every length up to past two 64-byte steps, a CR LF pair at
  // every position (or none), lone CRs and LFs and a pair cut by the span's
  // end around it, and a pair behind it; a pair may straddle two steps.
  for (std::size_t length = 0; length <= 200; ++length) {
    for (std::size_t position = 0; position <= length; ++position) {
      std::string bytes(length + 2, 'x');
      bytes[0] = '\r';           // outside the span [1, length + 1), before its first byte
      bytes[length + 1] = '\n';  // outside too: a CR last in the span is no pair
      if (length > 0) bytes[length] = '\r';
      for (std::size_t lone = 0; lone < position; lone += 7)
        bytes[1 + lone] = lone % 2 == 0 ? '\r' : '\n';
      const bool pair = position + 1 < length;
      if (pair) {
        if (position > 0) bytes[position] = 'x';
        bytes[1 + position] = '\r';
        bytes[2 + position] = '\n';
        if (position + 5 < length) bytes[5 + position] = '\r', bytes[6 + position] = '\n';
      }
      GuardedBytes guarded(bytes);
      const char* begin = guarded.begin() + 1;
      const char* expected = pair ? begin + position : nullptr;
      ASSERT_EQ(form().find_crlf(begin, begin + length), expected)
          << "length " << length << ", position " << position;
    }
  }
}

TEST_P(Forms, FindCrlfInTheTable) {
  for (const std::string& text : inputs()) {
    GuardedBytes guarded(text);
    const char* end = guarded.begin() + text.size();
    for (const char* at = guarded.begin();;) {
      const char* found = form().find_crlf(at, end);
      ASSERT_EQ(found, portable().find_crlf(at, end)) << "text of " << text.size() << " bytes";
      std::size_t expected = text.find("\r\n", static_cast<std::size_t>(at - guarded.begin()));
      ASSERT_EQ(found, expected == std::string::npos ? nullptr : guarded.begin() + expected);
      if (found == nullptr) break;
      at = found + 1;
    }
  }
}

// The chunks of text as read_chunk makes them: each line ended by LF is
// ceil(length / max_length) chunks, its LF counted; the tally keeps the
// length of the line not yet ended.
ChunkTally tally_by_lines(const std::string& text, std::size_t max_length) {
  ChunkTally tally;
  for (char byte : text) {
    ++tally.line_length;
    if (byte != '\n') continue;
    tally.chunks += (tally.line_length + max_length - 1) / max_length;
    tally.line_length = 0;
  }
  return tally;
}

TEST_P(Forms, CountChunksInPieces) {
  for (const std::string& text : inputs()) {
    GuardedBytes guarded(text);
    for (std::size_t max_length : chunk_lengths) {
      ChunkTally expected = tally_by_lines(text, max_length);
      for (std::size_t piece : {std::size_t{1}, std::size_t{63}, std::size_t{64}, std::size_t{65},
                                std::size_t{200}, text.size() + 1}) {
        ChunkTally tally, portable_tally;
        for (std::size_t at = 0; at < text.size(); at += piece) {
          std::size_t size = std::min(piece, text.size() - at);
          form().count_chunks(guarded.begin() + at, size, max_length, tally);
          portable().count_chunks(guarded.begin() + at, size, max_length, portable_tally);
        }
        ASSERT_EQ(tally.chunks, portable_tally.chunks)
            << text.size() << " bytes, max " << max_length << ", piece " << piece;
        ASSERT_EQ(tally.line_length, portable_tally.line_length);
        ASSERT_EQ(portable_tally.chunks, expected.chunks);
        ASSERT_EQ(portable_tally.line_length, expected.line_length);
      }
    }
  }
}

std::string with_crlf(const std::string& text) {
  std::string expanded;
  for (char byte : text) {
    if (byte == '\n') expanded += '\r';
    expanded += byte;
  }
  return expanded;
}

// Expands the whole text into outputs of room bytes each; every call must
// take as much as fits, so each form cuts the text in the same places.
struct Expanded {
  std::string bytes;
  std::vector<Expansion> steps;
  ChunkTally tally;
};

Expanded expand_in_rooms(const LineKernels& kernels, const GuardedBytes& input, std::size_t size,
                         std::size_t room, std::size_t max_length, bool count) {
  Expanded result;
  std::size_t at = 0;
  while (at < size) {
    std::vector<char> out(room);  // exactly the room: a write past it is an overflow
    Expansion step = kernels.expand_lf(input.begin() + at, size - at, out.data(), room, max_length,
                                       count ? &result.tally : nullptr);
    result.steps.push_back(step);
    result.bytes.append(out.data(), step.produced);
    at += step.consumed;
    if (step.consumed == 0 && room >= 2) break;  // no progress with room for a pair: a fault
    if (result.steps.size() > 4 * size + 8) break;
  }
  return result;
}

TEST_P(Forms, ExpandLfInRoomsOfEverySize) {
  for (const std::string& text : inputs()) {
    GuardedBytes guarded(text);
    const std::string expected = with_crlf(text);
    for (std::size_t room :
         {std::size_t{2}, std::size_t{3}, std::size_t{64}, std::size_t{129}, std::size_t{191},
          std::size_t{192}, std::size_t{257}, std::size_t{4096}, 2 * text.size() + 1}) {
      for (bool count : {false, true}) {
        const std::size_t max_length = 255;
        Expanded got = expand_in_rooms(form(), guarded, text.size(), room, max_length, count);
        Expanded model = expand_in_rooms(portable(), guarded, text.size(), room, max_length, count);
        ASSERT_EQ(got.bytes, expected) << text.size() << " bytes, room " << room;
        ASSERT_EQ(model.bytes, expected);
        ASSERT_EQ(got.steps.size(), model.steps.size()) << text.size() << " bytes, room " << room;
        for (std::size_t k = 0; k < got.steps.size(); ++k) {
          ASSERT_EQ(got.steps[k].consumed, model.steps[k].consumed)
              << "step " << k << ", room " << room;
          ASSERT_EQ(got.steps[k].produced, model.steps[k].produced)
              << "step " << k << ", room " << room;
        }
        if (!count) continue;
        ChunkTally lines = tally_by_lines(text, max_length);
        ASSERT_EQ(got.tally.chunks, lines.chunks) << text.size() << " bytes, room " << room;
        ASSERT_EQ(got.tally.line_length, lines.line_length);
      }
    }
  }
}

TEST_P(Forms, ExpandLfCountsAtEveryChunkLength) {
  for (const std::string& text : inputs()) {
    GuardedBytes guarded(text);
    for (std::size_t max_length : chunk_lengths) {
      Expanded got =
          expand_in_rooms(form(), guarded, text.size(), 2 * text.size() + 1, max_length, true);
      ChunkTally lines = tally_by_lines(text, max_length);
      ASSERT_EQ(got.bytes, with_crlf(text));
      ASSERT_EQ(got.tally.chunks, lines.chunks) << text.size() << " bytes, max " << max_length;
      ASSERT_EQ(got.tally.line_length, lines.line_length);
    }
  }
}

TEST_P(Forms, ScanWholeChunksAgreesWithPortable) {
  for (const std::string& text : inputs()) {
    GuardedBytes guarded(text);
    const char* end = guarded.begin() + text.size();
    for (std::size_t max_length : chunk_lengths) {
      for (BareLf rule : {BareLf::continues_run, BareLf::ends_run}) {
        for (std::size_t count : {std::size_t{1}, std::size_t{2}, std::size_t{5}, std::size_t{64},
                                  std::size_t{100000}}) {
          // From the start, and from each place where a run ended.
          for (const char* at = guarded.begin(); at < end;) {
            ChunkRun run = form().scan_whole_chunks(at, end, count, max_length, rule);
            ChunkRun model = portable().scan_whole_chunks(at, end, count, max_length, rule);
            ASSERT_EQ(run.end, model.end)
                << text.size() << " bytes, max " << max_length << ", count " << count;
            ASSERT_EQ(run.chunks, model.chunks);
            if (rule == BareLf::ends_run) {
              ASSERT_EQ(run.bare_lf, model.bare_lf);
            }
            if (run.chunks == 0) {
              // The run is stopped by a line that is not one whole chunk: go past it.
              const void* lf = std::memchr(at, '\n', static_cast<std::size_t>(end - at));
              if (lf == nullptr) break;
              at = static_cast<const char*>(lf) + 1;
            } else {
              at = run.end;
            }
          }
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(EveryForm, Forms,
                         testing::ValuesIn(text_streams::available_forms().begin(),
                                           text_streams::available_forms().end()),
                         [](const auto& form) {
                           return std::string(text_streams::form_name(form.param));
                         });

}  // namespace
