#pragma once
// Finding the first member table entry with which a header text begins,
// letters compared without regard to case, in time that does not grow with
// the number of entries.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace kob {

// An index over the entries of a member table: a hash table of their
// upper-cased texts (each entry's first position) and the entry lengths
// that occur. A header text of n bytes is looked up once per distinct entry
// length up to n, so a lookup costs at most the header's length in hashed
// bytes however many entries there are. The table holds positions only and
// compares with the entries themselves, which must outlive the index.
class MemberIndex {
 public:
  // Indexes entries; an index made before is dropped.
  void build(const std::vector<std::string_view>& entries);
  bool built() const { return built_; }

  // The 1-based position of the first entry with which text begins (letters
  // compared after upper_ascii), or 0: the result of comparing text with
  // every entry in order.
  std::size_t first_prefix_of(std::string_view text) const;

 private:
  const std::vector<std::string_view>* entries_ = nullptr;
  std::vector<std::uint32_t> slots_;  // 1-based positions, 0 for an empty slot; a power of two
                                      // long, at most four fifths of them taken
  std::vector<std::size_t> lengths_;  // the entry lengths that occur, ascending
  bool built_ = false;
};

}  // namespace kob
