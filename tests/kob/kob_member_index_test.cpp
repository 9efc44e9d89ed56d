// The index of the member table finds, for any header text, the entry that
// comparing the text with every entry in order finds: the first entry with
// which the text begins, letters compared without regard to case.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "archive_format.h"
#include "member_index.h"

namespace {

// The rule itself: every entry in order.
std::size_t first_by_scan(const std::vector<std::string_view>& entries, std::string_view text) {
  for (std::size_t position = 0; position < entries.size(); ++position) {
    if (kob::equal_prefix_nocase(entries[position].size(), text, entries[position]))
      return position + 1;
  }
  return 0;
}

struct IndexCase {
  const char* name;
  std::vector<std::string> entries;
  std::vector<std::string> texts;     // header texts, each looked up
  std::vector<std::size_t> expected;  // the position found for each text
};

// clang-format off
std::vector<IndexCase> index_cases() {
  using namespace std::string_literals;
  const std::string header = "notes.txt:\t2 lines\n";
  return {
      {"no_entries", {}, {header}, {0}},
      {"prefix_any_case", {"NOTES"}, {header, "Notes.Doc:\t1 lines\n", "other:\t1 lines\n"}, {1, 1, 0}},
      {"whole_name_does_not_select_shorter_member", {"notes.txt"}, {"notes:\t1 lines\n"}, {0}},
      {"entry_with_colon", {"notes.txt:"}, {header, "notes.txt.bak:\t1 lines\n"}, {1, 0}},
      {"empty_entry_selects_all", {"zzz", ""}, {header, "\n"}, {2, 2}},
      {"first_of_several_lengths", {"notes.txt", "no", "NOTES"}, {header, "nope:\t1 lines\n"}, {1, 2}},
      {"earliest_position_not_longest", {"notes", "n"}, {header}, {1}},
      {"earliest_position_not_last_length", {"n", "notes", "notes.t"}, {header}, {1}},
      {"same_entry_twice_first_counts", {"b", "NOTES", "notes"}, {header}, {2}},
      {"entry_longer_than_text", {"notes.txt:\t2 lines\nmore"}, {header}, {0}},
      {"high_bytes_compare_exactly", {"\xe9t\xe9", "\xc9T\xc9"}, {"\xe9T\xe9:\t1 lines\n", "\xc9t\xc9:\t1 lines\n"}, {1, 2}},
      {"only_ascii_letters_fold", {"[a]"}, {"{A]:\t1 lines\n", "[A]:\t1 lines\n"}, {0, 1}},
      {"nul_bytes", {"a\0b"s}, {"A\0B:\t1 lines\n"s, "a:\t1 lines\n"}, {1, 0}},
      {"paths_compare_as_text", {"a:notes.txt"}, {header, "A:NOTES.TXT:\t1 lines\n"}, {0, 1}},
  };
}
// clang-format on

void PrintTo(const IndexCase& test, std::ostream* out) { *out << test.name; }

class MemberIndexTable : public testing::TestWithParam<IndexCase> {};

TEST_P(MemberIndexTable, FindsTheFirstEntryTheTextBeginsWith) {
  const IndexCase& test = GetParam();
  std::vector<std::string_view> entries(test.entries.begin(), test.entries.end());
  kob::MemberIndex index;
  index.build(entries);
  ASSERT_EQ(test.texts.size(), test.expected.size());
  for (std::size_t k = 0; k < test.texts.size(); ++k) {
    EXPECT_EQ(index.first_prefix_of(test.texts[k]), test.expected[k]) << "text " << k;
    EXPECT_EQ(first_by_scan(entries, test.texts[k]), test.expected[k]) << "text " << k;
  }
}

INSTANTIATE_TEST_SUITE_P(Table, MemberIndexTable, testing::ValuesIn(index_cases()),
                         [](const auto& test) { return std::string(test.param.name); });

// Many entries of many lengths, from a small alphabet so that prefixes,
// letter cases and repeats abound; texts that begin with an entry (in other
// letter cases) and random ones: every text gives what the scan gives.
TEST(MemberIndex, AgreesWithTheScanOnManyEntries) {
  std::uint32_t seed = 5;
  auto next = [&seed](std::uint32_t range) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % range;
  };
  const char alphabet[] = {'a', 'A', 'b', 'B', 'c', ':', '.', '\xe9'};
  auto random_word = [&](std::uint32_t min_length, std::uint32_t max_length) {
    std::string word;
    for (std::size_t k = min_length + next(max_length - min_length + 1); k > 0; --k)
      word += alphabet[next(sizeof alphabet)];
    return word;
  };
  std::vector<std::string> words;
  for (int k = 0; k < 3000; ++k)
    words.push_back(k % 500 == 0 ? random_word(1, 2) : random_word(3, k % 50 == 0 ? 40 : 8));
  std::vector<std::string_view> entries(words.begin(), words.end());
  kob::MemberIndex index;
  index.build(entries);
  std::size_t found = 0, found_late = 0;
  for (int k = 0; k < 20000; ++k) {
    std::string text;
    if (k % 2 == 0) {
      text = words[next(static_cast<std::uint32_t>(words.size()))];
      for (char& byte : text) {
        if (next(2) == 0 && byte >= 'a' && byte <= 'z') byte = static_cast<char>(byte - 'a' + 'A');
      }
      text += random_word(0, 3);
    } else {
      text = random_word(1, 12);
    }
    text += ":\t1 lines\n";
    std::size_t expected = first_by_scan(entries, text);
    ASSERT_EQ(index.first_prefix_of(text), expected) << text;
    found += expected != 0;
    found_late += expected > 100;
  }
  // Both kinds of answer are well represented.
  EXPECT_GT(found, 5000u);
  EXPECT_LT(found, 19500u);
  EXPECT_GT(found_late, 1000u);
}

// find_named_member indexes the member table of the run at its first use.
TEST(MemberIndex, FindNamedMemberUsesTheRunsTable) {
  kob::state.reset();
  std::vector<std::string> names = {"x", "NOTES"};
  kob::state.member_table.assign(names.begin(), names.end());
  kob::state.line = "<KOB>notes.txt:\t2 lines\n";
  EXPECT_EQ(kob::find_named_member(), 2u);
  kob::state.line = "<kob>y:\t0 lines\n";
  EXPECT_EQ(kob::find_named_member(), 0u);
  kob::state.reset();
  kob::state.line = "<KOB>notes.txt:\t2 lines\n";
  EXPECT_EQ(kob::find_named_member(), 0u) << "a new run has an empty table";
}

}  // namespace
