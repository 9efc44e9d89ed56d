#include "parallel_passes.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <string_view>

#include "line_ends.h"
#include "vector_forms.h"

namespace huffman_encoder {

namespace {

using text_streams::WorkPool;

constexpr unsigned char carriage_return = '\r';
constexpr unsigned char line_feed = '\n';
// Room in a part's buffer for the bytes read before and after the part.
constexpr std::size_t bytes_before = 2;
constexpr std::size_t bytes_after = 1;

// The text of one part as a pass sees it.
struct PartView {
  const unsigned char* data = nullptr;
  std::size_t size = 0;
  bool has_previous = false;  // false only for the first part
  unsigned previous = 0;      // the byte of text before the part
};

std::uint64_t part_count(const PartedText& text) {
  return (text.size + text.part_size - 1) / text.part_size;
}

// Reads size bytes at offset into destination; a short read is a changed file.
PassResult read_exactly(int fd, unsigned char* destination, std::size_t size,
                        std::uint64_t offset) {
  while (size > 0) {
    ssize_t count = ::pread(fd, destination, size, static_cast<off_t>(offset));
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return {PassResult::read_failed, errno};
    if (count == 0) return {PassResult::changed, 0};
    destination += count;
    size -= static_cast<std::size_t>(count);
    offset += static_cast<std::uint64_t>(count);
  }
  return {};
}

// Drops every CR in [begin, end) that an LF follows there; returns the new end.
unsigned char* drop_paired_crs(unsigned char* begin, unsigned char* end) {
  char* out = reinterpret_cast<char*>(begin);
  const char* in = out;
  const char* stop_all = reinterpret_cast<const char*>(end);
  const text_streams::LineKernels& kernels = text_streams::line_kernels();
  for (;;) {
    const char* cr = kernels.find_crlf(in, stop_all);
    const char* stop = cr != nullptr ? cr : stop_all;
    if (out != in) std::memmove(out, in, static_cast<std::size_t>(stop - in));
    out += stop - in;
    if (cr == nullptr) return reinterpret_cast<unsigned char*>(out);
    in = cr + 1;
  }
}

// The text of part k, read into buffer (part_size + 3 bytes) unless it lies
// in memory.
PassResult read_part(const PartedText& text, std::uint64_t k, unsigned char* buffer,
                     PartView& view) {
  const std::uint64_t begin = k * text.part_size;
  const std::uint64_t end = std::min(text.size, begin + text.part_size);
  if (text.memory != nullptr) {
    const auto* memory = reinterpret_cast<const unsigned char*>(text.memory);
    view = {memory + begin, static_cast<std::size_t>(end - begin), begin > 0,
            begin > 0 ? memory[begin - 1] : 0u};
    return {};
  }
  if (!text.crlf_rule) {
    // Text already: the byte before is the one before the part.
    const std::uint64_t from = begin > 0 ? begin - 1 : 0;
    PassResult result =
        read_exactly(text.fd, buffer, static_cast<std::size_t>(end - from), text.start + from);
    if (result.outcome != PassResult::done) return result;
    view = {buffer + (begin - from), static_cast<std::size_t>(end - begin), begin > 0, buffer[0]};
    return result;
  }
  const std::uint64_t from = begin >= bytes_before ? begin - bytes_before : 0;
  const std::uint64_t to = std::min(text.size, end + bytes_after);
  PassResult result =
      read_exactly(text.fd, buffer, static_cast<std::size_t>(to - from), text.start + from);
  if (result.outcome != PassResult::done) return result;
  unsigned char* part = buffer + (begin - from);
  view.has_previous = false;
  if (begin > 0) {
    // A part holds at least two bytes, so a CR dropped before this part has
    // its predecessor in the buffer too (begin >= 2).
    const bool dropped = part[-1] == carriage_return && part[0] == line_feed;
    view.has_previous = true;
    view.previous = dropped ? part[-2] : part[-1];
  }
  // The byte after the part, read along, decides its last CR; it is never
  // dropped itself (nothing after it is looked at), so it is the last byte
  // of the translated span, and goes.
  unsigned char* translated_end = drop_paired_crs(part, buffer + (to - from));
  view.data = part;
  view.size = static_cast<std::size_t>(translated_end - part) - static_cast<std::size_t>(to - end);
  return result;
}

// Whether a file has bytes past the text's end (it grew since it was measured).
PassResult check_end(const PartedText& text) {
  if (text.memory != nullptr) return {};
  unsigned char byte;
  for (;;) {
    ssize_t count = ::pread(text.fd, &byte, 1, static_cast<off_t>(text.start + text.size));
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return {PassResult::read_failed, errno};
    return {count == 0 ? PassResult::done : PassResult::changed, 0};
  }
}

// A string of bits in memory, growing as it is written: the bits of each
// byte from bit 0 to bit 7, the last byte padded with zero bits.
class BitString {
 public:
  // The most bytes one coded byte takes: an escape, a first-tree code and 8
  // literal bits.
  static constexpr std::size_t most_bytes_per_byte = (2 * max_code_length + 8 + 7) / 8;

  void clear() {
    used_ = 0;
    pending_ = 0;
    pending_count_ = 0;
  }
  // Room for the codes of count more bytes of text (and one 8-byte store).
  void make_room(std::size_t count) { reserve(used_ + count * most_bytes_per_byte + 8); }
  // Room for needed bytes in all.
  void reserve(std::size_t needed) {
    if (needed <= capacity_) return;
    const std::size_t capacity = std::max(needed, 2 * capacity_);
    std::unique_ptr<unsigned char[]> bigger(new unsigned char[capacity]);
    if (used_ != 0) std::memcpy(bigger.get(), bytes_.get(), used_);
    bytes_ = std::move(bigger);
    capacity_ = capacity;
  }
  // Pads the last byte; bits() then tells how many of the bits count.
  void finish() {
    if (pending_count_ != 0) bytes_[used_++] = static_cast<unsigned char>(pending_);
  }
  std::uint64_t bits() const {
    return 8 * std::uint64_t{used_} - (pending_count_ == 0 ? 0 : 8 - pending_count_);
  }
  const unsigned char* bytes() const { return bytes_.get(); }

  // The writing state, held in registers while a run of codes is written.
  struct Cursor {
    unsigned char* next;
    std::uint64_t pending;
    unsigned pending_count;
    void put(PairCode code) {
      pending |= pair_code_bits(code) << pending_count;
      pending_count += pair_code_length(code);
      std::memcpy(next, &pending, sizeof pending);
      const unsigned whole = pending_count & ~7u;
      next += whole >> 3;
      pending >>= whole;  // whole <= 56: at most 7 + 56 bits were pending
      pending_count -= whole;
    }
  };
  Cursor cursor() { return {bytes_.get() + used_, pending_, pending_count_}; }
  void keep(const Cursor& cursor) {
    used_ = static_cast<std::size_t>(cursor.next - bytes_.get());
    pending_ = cursor.pending;
    pending_count_ = cursor.pending_count;
  }

 private:
  std::unique_ptr<unsigned char[]> bytes_;
  std::size_t capacity_ = 0;
  std::size_t used_ = 0;  // whole bytes written
  std::uint64_t pending_ = 0;
  unsigned pending_count_ = 0;
};

// Codes the text of a part as two halves, each into its own string of bits,
// side by side: the writes of two codes then wait on each other no more
// than on the loads of the next codes, where one string's writes each wait
// on the one before. The halves' strings, one after the other, are the
// part's codes.
constexpr std::size_t coding_run = 16 * 1024;

void code_in_halves(const CodePlan& plan, const PartView& view, BitString& first_half,
                    BitString& second_half) {
  first_half.clear();
  second_half.clear();
  if (view.size == 0) return;
  const unsigned char* data = view.data;
  std::size_t size = view.size;
  unsigned previous_a = view.previous;
  if (!view.has_previous) {
    // The text's first byte, coded from the first tree.
    first_half.make_room(1);
    BitString::Cursor cursor = first_half.cursor();
    cursor.put(plan.first_codes[data[0]]);
    first_half.keep(cursor);
    previous_a = data[0];
    ++data;
    --size;
  }
  const std::size_t half = size / 2;
  const unsigned char* a = data;
  const unsigned char* b = data + half;
  unsigned previous_b = half > 0 ? b[-1] : previous_a;
  const std::size_t size_b = size - half;
  const PairCode* rows = plan.code_rows.data();
  const std::uint32_t* offsets = plan.row_offset.data();
  // In runs that the strings have room for.
  constexpr std::size_t run = coding_run;
  for (std::size_t done = 0; done < size_b; done += run) {
    const std::size_t count_b = std::min(run, size_b - done);
    const std::size_t count_a = done < half ? std::min(run, half - done) : 0;
    first_half.make_room(count_a);
    second_half.make_room(count_b);
    BitString::Cursor cursor_a = first_half.cursor();
    BitString::Cursor cursor_b = second_half.cursor();
    std::size_t k = 0;
    for (; k < count_a; ++k) {
      cursor_a.put(rows[offsets[previous_a] + a[k]]);
      previous_a = a[k];
      cursor_b.put(rows[offsets[previous_b] + b[k]]);
      previous_b = b[k];
    }
    for (; k < count_b; ++k) {
      cursor_b.put(rows[offsets[previous_b] + b[k]]);
      previous_b = b[k];
    }
    first_half.keep(cursor_a);
    second_half.keep(cursor_b);
    a += count_a;
    b += count_b;
  }
  first_half.finish();
  second_half.finish();
}

// The first failure of a pass, by part, so that a run that fails the same
// way twice reports the same thing.
class Failure {
 public:
  void record(std::uint64_t part, PassResult result) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (result_.outcome == PassResult::done || part < part_) {
      result_ = result;
      part_ = part;
    }
    failed_.store(true, std::memory_order_relaxed);
  }
  bool failed() const { return failed_.load(std::memory_order_relaxed); }
  PassResult result() {
    std::lock_guard<std::mutex> lock(mutex_);
    return result_;
  }

 private:
  std::mutex mutex_;
  PassResult result_;
  std::uint64_t part_ = 0;
  std::atomic<bool> failed_{false};
};

// Runs jobs first..first + count - 1 of task on the pool and the calling
// thread, in batches the pool can hold.
template <typename Context>
void run_jobs(WorkPool& pool, void (*task)(void*, std::size_t), Context& context,
              std::uint64_t jobs) {
  for (std::uint64_t first = 0; first < jobs; first += WorkPool::max_jobs) {
    context.first_job = first;
    pool.start(task, &context,
               static_cast<std::size_t>(std::min<std::uint64_t>(WorkPool::max_jobs, jobs - first)));
    while (pool.help()) {
    }
    pool.finish();
  }
}

// The counting pass: each running part takes one of the slots, which add
// up the counts of every part they took.
struct CountSlot {
  // Made when the slot is first taken: a slot that no part takes (more
  // threads than parts run at once) costs nothing.
  std::unique_ptr<unsigned char[]> buffer;  // for a text read from a file
  std::unique_ptr<std::uint32_t[]> pairs;   // 65536, zero at first
  std::uint64_t length = 0;
};

struct CountContext {
  const PartedText* text = nullptr;
  std::uint64_t first_job = 0;   // part of the batch's job 0
  std::vector<CountSlot> slots;  // as many as threads run parts
  std::mutex free_mutex;         // guards free_slots
  std::vector<std::size_t> free_slots;
  unsigned first_byte = 0;  // written by part 0
  Failure failure;
};

void count_part(void* opaque, std::size_t job) {
  auto& context = *static_cast<CountContext*>(opaque);
  const std::uint64_t part = context.first_job + job;
  if (context.failure.failed()) return;
  std::size_t taken;
  {
    std::lock_guard<std::mutex> lock(context.free_mutex);
    taken = context.free_slots.back();
    context.free_slots.pop_back();
  }
  CountSlot& slot = context.slots[taken];
  PassResult result;
  try {
    if (!slot.pairs) {
      if (context.text->memory == nullptr)
        slot.buffer.reset(new unsigned char[context.text->part_size + bytes_before + bytes_after]);
      slot.pairs.reset(new std::uint32_t[65536]());
    }
  } catch (const std::bad_alloc&) {
    slot.buffer.reset();
    result = {PassResult::out_of_memory, 0};
  }
  PartView view;
  if (result.outcome == PassResult::done)
    result = read_part(*context.text, part, slot.buffer.get(), view);
  if (result.outcome != PassResult::done) {
    context.failure.record(part, result);
  } else if (view.has_previous) {
    count_pairs(slot.pairs.get(), view.previous, view.data, view.size);
    slot.length += view.size;
  } else {
    // The first part: its first byte is coded from the first tree.
    context.first_byte = view.data[0];
    count_pairs(slot.pairs.get(), view.data[0], view.data + 1, view.size - 1);
    slot.length += view.size;
  }
  std::lock_guard<std::mutex> lock(context.free_mutex);
  context.free_slots.push_back(taken);
}

// Bytes in memory, growing as they are appended.
class GrowingBytes {
 public:
  // Room for count more bytes, at the end; commit() then keeps them.
  char* room(std::size_t count) {
    if (used_ + count > capacity_) {
      const std::size_t capacity = std::max(used_ + count, 2 * capacity_);
      std::unique_ptr<char[]> bigger(new char[capacity]);
      if (used_ != 0) std::memcpy(bigger.get(), bytes_.get(), used_);
      bytes_ = std::move(bigger);
      capacity_ = capacity;
    }
    return bytes_.get() + used_;
  }
  void commit(std::size_t count) { used_ += count; }
  void clear() { used_ = 0; }
  char* data() { return bytes_.get(); }
  std::size_t size() const { return used_; }

 private:
  std::unique_ptr<char[]> bytes_;
  std::size_t capacity_ = 0;
  std::size_t used_ = 0;
};

// The coding pass: part k is coded in slot k % slots.size(), once the part
// that had the slot before has been written. A coded part then has:
//   - its start: the bit where its codes begin in the stream, and the bits
//     of the stream before it in that bit's byte (the carry), known once
//     the part before it is coded (its start plus its length in bits, and
//     its last bits); the starts are set in order, for every coded part
//     that follows the last one set, by whichever thread finds the next one
//     coded;
//   - its placing: its codes shifted to their start, after the carry, into
//     its own bytes (with every LF as CR LF for a file), up to the byte
//     where the next part starts, which that part writes with the carry it
//     gets (the last part pads its last byte). A thread that has coded a
//     part places the parts whose start is set and that nobody places, the
//     first first, until none is left; a part whose start is not known yet
//     is left to the thread that sets it;
//   - its writing, in order: the thread that finds the next part to write
//     placed writes it, and the others after it that are placed too, in one
//     gathering write; one thread writes at a time.
// Only a part's slot is waited for, and only for parts taken before it,
// which wait for nothing after them, so every wait ends.
constexpr std::uint64_t no_part = ~std::uint64_t{0};

struct CodeSlot {
  // The part's file bytes and text, and once it is coded its bytes of the
  // stream (which take no more room than the text unless it does not
  // compress).
  GrowingBytes bytes;
  BitString halves[2];       // its codes
  std::uint64_t length = 0;  // its bytes of text
  std::uint64_t bits = 0;    // the bits of its codes
  BitWriter::Tail last;      // its last bits (7, or all when fewer)
  // Under the context's mutex:
  std::uint64_t part = no_part;  // the part that has the slot, or none
  bool coded = false;            // its codes, length, bits and last bits are made
  bool placed = false;           // bytes hold its bytes of the stream: it can be written
  std::uint64_t start = 0;
  BitWriter::Tail carry;
};

struct CodeContext {
  const PartedText* text = nullptr;
  const CodePlan* plan = nullptr;
  const StreamSink* sink = nullptr;
  std::vector<std::uint64_t>* part_bits = nullptr;
  std::uint64_t first_job = 0;
  std::uint64_t parts = 0;
  std::vector<CodeSlot> slots;
  std::mutex mutex;                 // guards the fields below and the slots' fields that say so
  std::condition_variable moved;    // a part was written, or abandoned set
  std::uint64_t next_to_start = 0;  // the first part whose start is not set
  std::uint64_t next_start = 0;     // its start
  BitWriter::Tail next_carry;       // and carry
  std::uint64_t next_to_place = 0;  // the first part that no thread has placed or places
  std::uint64_t next_to_write = 0;
  bool writing = false;              // a thread is writing parts
  bool abandoned = false;            // a part failed: the rest do nothing
  std::uint64_t written_length = 0;  // bytes of text written (by the writing thread)
  Failure failure;
};

void abandon(CodeContext& context, std::uint64_t part, PassResult result) {
  context.failure.record(part, result);
  std::lock_guard<std::mutex> lock(context.mutex);
  context.abandoned = true;
  context.moved.notify_all();
}

// The last count (at most 7) of the bits of a part's codes, the first at bit 0.
BitWriter::Tail last_bits(const BitString (&halves)[2], std::uint64_t bits, unsigned count) {
  BitWriter::Tail tail{0, count};
  for (unsigned k = 0; k < count; ++k) {
    std::uint64_t at = bits - count + k;
    const BitString* half = &halves[0];
    if (at >= half->bits()) {
      at -= half->bits();
      half = &halves[1];
    }
    tail.bits |= std::uint64_t{(half->bytes()[at / 8] >> (at % 8)) & 1u} << k;
  }
  return tail;
}

// Sets the starts of the coded parts from the next one on (the mutex held).
void set_starts(CodeContext& context) {
  while (context.next_to_start < context.parts) {
    CodeSlot& slot = context.slots[context.next_to_start % context.slots.size()];
    if (slot.part != context.next_to_start || !slot.coded) break;
    slot.start = context.next_start;
    slot.carry = context.next_carry;
    if (context.part_bits != nullptr) (*context.part_bits)[slot.part] = slot.start;
    // The next part's carry: the part's last bits in the byte where it
    // ends, and the carry before them when the part lies in that byte
    // whole.
    const std::uint64_t end = slot.start + slot.bits;
    const unsigned in_last_byte = static_cast<unsigned>(end % 8);
    if (slot.bits >= in_last_byte) {
      context.next_carry = {slot.last.bits >> (slot.last.count - in_last_byte), in_last_byte};
    } else {
      context.next_carry = {slot.carry.bits | (slot.last.bits << slot.carry.count), in_last_byte};
    }
    context.next_start = end;
    ++context.next_to_start;
  }
}

// Writes the parts that are placed, from the next one on, unless another
// thread is at it (it will find this one's part placed, since the flag and
// its check are made under the mutex).
void write_placed_parts(CodeContext& context) {
  constexpr std::size_t most_pieces = 64;
  iovec pieces[most_pieces];
  std::unique_lock<std::mutex> lock(context.mutex);
  if (context.writing) return;
  context.writing = true;
  while (!context.abandoned && context.next_to_write < context.parts) {
    std::size_t count = 0;
    std::uint64_t length = 0;
    for (std::uint64_t part = context.next_to_write; part < context.parts && count < most_pieces;
         ++part, ++count) {
      CodeSlot& slot = context.slots[part % context.slots.size()];
      if (slot.part != part || !slot.placed) break;
      pieces[count] = {slot.bytes.data(), slot.bytes.size()};
      length += slot.length;
    }
    if (count == 0) break;
    lock.unlock();
    const bool written = context.sink->write(pieces, count);
    context.written_length += length;
    lock.lock();
    for (std::size_t k = 0; k < count; ++k) {
      CodeSlot& slot = context.slots[(context.next_to_write + k) % context.slots.size()];
      slot.part = no_part;
      slot.placed = false;
    }
    context.next_to_write += count;
    if (!written) {
      context.abandoned = true;
      lock.unlock();
      context.failure.record(context.next_to_write - count, {PassResult::write_failed, 0});
      lock.lock();
    }
    context.moved.notify_all();
  }
  context.writing = false;
}

// The part's codes after its carry, shifted into its bytes.
void place(const CodeContext& context, CodeSlot& slot) {
  slot.bytes.clear();
  const bool lf_as_crlf = context.sink->lf_as_crlf;
  BitWriter placer(
      [&](std::string_view block) {
        if (!lf_as_crlf) {
          std::memcpy(slot.bytes.room(block.size()), block.data(), block.size());
          slot.bytes.commit(block.size());
          return true;
        }
        // Room for every byte as CR LF.
        char* to = slot.bytes.room(2 * block.size());
        slot.bytes.commit(static_cast<std::size_t>(
            text_streams::expand_all_line_ends(block.data(), block.size(), to) - to));
        return true;
      },
      // Blocks of 64 KiB, or the part's bytes when fewer.
      static_cast<std::size_t>(std::min<std::uint64_t>(64 * 1024, slot.bits / 8 + 16)));
  placer.put_bits(slot.carry.bits, slot.carry.count);
  for (const BitString& half : slot.halves) placer.put_bit_string(half.bytes(), half.bits());
  if (slot.part + 1 == context.parts) {
    placer.finish();
  } else {
    placer.take_tail();  // the next part's carry
  }
}

void code_part(void* opaque, std::size_t job) {
  auto& context = *static_cast<CodeContext*>(opaque);
  const std::uint64_t part = context.first_job + job;
  const std::size_t slot_count = context.slots.size();
  CodeSlot& slot = context.slots[part % slot_count];
  {
    std::unique_lock<std::mutex> lock(context.mutex);
    context.moved.wait(
        lock, [&] { return context.abandoned || part < context.next_to_write + slot_count; });
    if (context.abandoned) return;
    slot.part = part;
    slot.coded = slot.placed = false;
  }
  PartView view;
  slot.bytes.clear();
  auto* buffer = reinterpret_cast<unsigned char*>(
      slot.bytes.room(context.text->part_size + bytes_before + bytes_after));
  PassResult result = read_part(*context.text, part, buffer, view);
  if (result.outcome != PassResult::done) return abandon(context, part, result);
  try {
    code_in_halves(*context.plan, view, slot.halves[0], slot.halves[1]);
  } catch (const std::bad_alloc&) {
    return abandon(context, part, {PassResult::out_of_memory, 0});
  }
  slot.length = view.size;
  slot.bits = slot.halves[0].bits() + slot.halves[1].bits();
  slot.last = last_bits(slot.halves, slot.bits,
                        static_cast<unsigned>(std::min<std::uint64_t>(slot.bits, 7)));
  std::unique_lock<std::mutex> lock(context.mutex);
  slot.coded = true;
  set_starts(context);
  // Every part whose start is known and that no thread places yet, this
  // one's or others' (whose threads went on without waiting for their
  // start), the first first.
  while (!context.abandoned && context.next_to_place < context.next_to_start) {
    const std::uint64_t placing = context.next_to_place++;
    CodeSlot& placed = context.slots[placing % slot_count];
    lock.unlock();
    try {
      place(context, placed);
    } catch (const std::bad_alloc&) {
      return abandon(context, placing, {PassResult::out_of_memory, 0});
    }
    lock.lock();
    placed.placed = true;
    lock.unlock();
    write_placed_parts(context);
    lock.lock();
  }
}

}  // namespace

std::size_t part_size_for(std::uint64_t size, unsigned threads) {
  constexpr std::uint64_t largest = 512 * 1024, smallest = 64 * 1024;
  return static_cast<std::size_t>(
      std::clamp<std::uint64_t>(size / (4 * std::uint64_t{threads}), smallest, largest));
}

PassResult count_parts(WorkPool& pool, const PartedText& text, SymbolCounts& counts) {
  CountContext context;
  context.text = &text;
  // No more parts run at once than there are parts.
  const std::size_t slot_count = static_cast<std::size_t>(
      std::min<std::uint64_t>(pool.threads(), std::max<std::uint64_t>(part_count(text), 1)));
  context.slots.resize(slot_count);
  // Taken last in first out: on a busy machine, where the parts run one
  // after another, one slot counts them all.
  for (std::size_t k = slot_count; k-- > 0;) context.free_slots.push_back(k);
  run_jobs(pool, count_part, context, part_count(text));
  if (context.failure.failed()) return context.failure.result();
  if (PassResult end = check_end(text); end.outcome != PassResult::done) return end;
  std::uint32_t* sums = counts.pairs.data();
  for (const CountSlot& slot : context.slots) {
    if (!slot.pairs) continue;
    for (std::size_t pair = 0; pair < 65536; ++pair) sums[pair] += slot.pairs[pair];
    counts.length += slot.length;
  }
  counts.first_byte = context.first_byte;
  return {};
}

PassResult code_parts(WorkPool& pool, const PartedText& text, const CodePlan& plan,
                      std::uint64_t text_length, BitWriter& out, const StreamSink& sink,
                      std::vector<std::uint64_t>* part_bits) {
  CodeContext context;
  context.text = &text;
  context.plan = &plan;
  context.sink = &sink;
  context.parts = part_count(text);
  context.part_bits = part_bits;
  if (part_bits != nullptr) part_bits->assign(context.parts, 0);
  if (context.parts == 0)
    return text_length == 0 ? check_end(text) : PassResult{PassResult::changed, 0};
  const std::size_t slot_count = static_cast<std::size_t>(
      std::min<std::uint64_t>(2 * std::uint64_t{pool.threads()}, context.parts));
  context.slots.resize(slot_count);
  for (CodeSlot& slot : context.slots) {
    slot.bytes.room(text.part_size + bytes_before + bytes_after);
    // Room for the codes of prose (under half a byte a byte) and more.
    const std::size_t run = std::min(coding_run, text.part_size);
    for (BitString& half : slot.halves)
      half.reserve(text.part_size / 4 + run * BitString::most_bytes_per_byte + 8);
  }
  // The stream goes on from out's last bits.
  context.next_start = out.bits_written();
  context.next_carry = out.take_tail();
  if (out.failed()) return {PassResult::write_failed, 0};
  run_jobs(pool, code_part, context, context.parts);
  if (context.failure.failed()) return context.failure.result();
  if (context.written_length != text_length) return {PassResult::changed, 0};
  return check_end(text);
}

}  // namespace huffman_encoder
