#include "member_index.h"

#include <algorithm>
#include <limits>
#include <new>

#include "archive_format.h"

namespace kob {

namespace {

// FNV-1a over the upper-cased bytes, one byte at a time, so that the hash of
// each prefix of a header text comes on the way to the longer ones.
constexpr std::uint64_t hash_start = 14695981039346656037u;
constexpr std::uint64_t hash_factor = 1099511628211u;

std::uint64_t hash_step(std::uint64_t hash, char byte) {
  return (hash ^ upper_ascii(static_cast<unsigned char>(byte))) * hash_factor;
}

std::uint64_t hash_of(std::string_view text) {
  std::uint64_t hash = hash_start;
  for (char byte : text) hash = hash_step(hash, byte);
  return hash;
}

bool same_entry(std::string_view entry, std::string_view text, std::size_t length) {
  return entry.size() == length && equal_prefix_nocase(length, text, entry);
}

}  // namespace

void MemberIndex::build(const std::vector<std::string_view>& entries) {
  if (entries.size() >= std::numeric_limits<std::uint32_t>::max()) throw std::bad_alloc();
  entries_ = &entries;
  // At most four fifths full, so that a probe ends soon at an empty slot
  // while the table stays small beside the member table itself.
  std::size_t size = 16;
  while (4 * size < 5 * entries.size()) size *= 2;
  slots_.assign(size, 0);
  lengths_.clear();
  const std::size_t mask = size - 1;
  for (std::size_t position = 1; position <= entries.size(); ++position) {
    std::string_view entry = entries[position - 1];
    lengths_.push_back(entry.size());
    for (std::size_t slot = hash_of(entry) & mask;; slot = (slot + 1) & mask) {
      if (slots_[slot] == 0) {
        slots_[slot] = static_cast<std::uint32_t>(position);
        break;
      }
      // An entry equal to an earlier one (in any letter case) is never the first.
      if (same_entry(entries[slots_[slot] - 1], entry, entry.size())) break;
    }
  }
  std::sort(lengths_.begin(), lengths_.end());
  lengths_.erase(std::unique(lengths_.begin(), lengths_.end()), lengths_.end());
  lengths_.shrink_to_fit();
  built_ = true;
}

std::size_t MemberIndex::first_prefix_of(std::string_view text) const {
  if (entries_ == nullptr || entries_->empty()) return 0;
  const std::size_t mask = slots_.size() - 1;
  std::size_t first = 0;
  std::uint64_t hash = hash_start;
  std::size_t hashed = 0;  // bytes of text in hash
  for (std::size_t length : lengths_) {
    if (length > text.size()) break;
    for (; hashed < length; ++hashed) hash = hash_step(hash, text[hashed]);
    for (std::size_t slot = hash & mask; slots_[slot] != 0; slot = (slot + 1) & mask) {
      std::size_t position = slots_[slot];
      if (!same_entry((*entries_)[position - 1], text, length)) continue;
      if (first == 0 || position < first) first = position;
      break;
    }
  }
  return first;
}

}  // namespace kob
