// The decoding tables: shared between contexts with equal trees, every entry
// as the walk of its window gives it, and the code length divisor.

#include "decoder_cases.h"

namespace {

using namespace tolvex_test;

// The trees of stream (header and trees, nothing after them needed).
struct LoadedTrees {
  TolvexState state;
  explicit LoadedTrees(const std::string& stream) {
    state.input_stream = std::make_unique<text_streams::TextReader>(
        text_streams::FileDescriptor(memory_file(tolvex_test::file_bytes(stream))),
        text_streams::ReadRule::crlf_only);
    state.bits = tolvex::BitReader(state.input_stream.get());
    tolvex::read_header(state);
    tolvex::allocate_node_store(state.node_store);
    tolvex::read_all_trees(state);
  }
};

TEST(TableStore, ContextsWithEqualTreesShareOneTable) {
  // Contexts 'a' and 'b' hold trees of the same shape and leaves (read into
  // different nodes), 'c' one with another leaf; every other context the
  // escape alone.
  tolvex_test::BitStream bits;
  bits.bits(tolvex_test::example_first_tree);
  for (unsigned context = 0; context < 256; ++context) {
    if (context == 'a' || context == 'b')
      bits.bits("0 1 1").byte('x');
    else if (context == 'c')
      bits.bits("0 1 1").byte('y');
    else
      bits.bits("1");
  }
  LoadedTrees loaded(tolvex_test::header(0, 1) + bits.bytes());
  tolvex::TableStore tables(tolvex::trees_of(loaded.state), loaded.state.node_store.capacity,
                            tolvex::max_tables);
  ASSERT_TRUE(tables.valid());
  auto table_of = [&](unsigned context) { return tables.context_cursor(context).next_table(); };
  EXPECT_EQ(table_of('a'), table_of('b'));
  EXPECT_NE(table_of('a'), table_of('c'));
  EXPECT_EQ(table_of(0), table_of(255));
  EXPECT_NE(table_of(0), table_of('a'));
  EXPECT_NE(table_of(0), table_of('c'));
}

// The entry of window in table as a walk over the window's bits alone gives
// it: up to max_entry_bytes whole bytes, the bits they take, the table of the
// last one's context; a stall where the window ends inside the first code.
tolvex::TableEntry walked_entry(const tolvex::TableStore& tables, unsigned table, unsigned window) {
  struct WindowBits {
    unsigned window, width, position = 0;
    bool take(unsigned& bit) {
      if (position == width) return false;
      bit = window >> position++ & 1;
      return true;
    }
  } bits{window, tables.width(table)};
  tolvex::WalkState state = tables.state(table);
  unsigned count = 0, taken = 0;
  std::uint32_t packed = 0;
  tolvex::TableEntry next;
  for (; count < tolvex::max_entry_bytes; ++count) {
    const int byte = tolvex::walk_byte(tables.trees(), state, bits);
    if (byte < 0) break;
    packed |= static_cast<std::uint32_t>(byte) << (8 * count);
    taken = bits.position;
    next = tables.context_cursor(static_cast<unsigned>(byte));
    state = tolvex::after_byte(tables.trees(), static_cast<unsigned>(byte));
  }
  return count == 0 ? tolvex::TableEntry{} : tolvex::TableEntry::bytes(taken, count, packed, next);
}

TEST(TableStore, EveryEntryAsTheWalkOfItsWindow) {
  // Every main table, and the tables inside codes that links lead to (made
  // by stalling on windows that end inside a code), for trees of every kind:
  // short and long codes, escapes to the first tree and to literals.
  using huffman_encoder::encode;
  const std::vector<std::pair<const char*, std::string>> streams = {
      {"english", encode(english_text(50000, 31), {})},
      {"codes_longer_than_a_window", encode(skewed_bytes(100000, 32), {})},
      {"escapes_to_first_tree", encode(english_text(30000, 33), options(256, 2))},
      {"escapes_to_literals", encode(english_text(30000, 34), options(6, 1))},
      {"long_escape_to_literals", encode(skewed_bytes(100000, 35), options(20, 2))},
      {"literals_only", encode(random_bytes(5000, 36), options(0, 0))},
      {"one_bit_codes", encode(runs_of_one_byte(10000), {})},
      {"complete_tree_of_12_bits", shape_stream(Shape::complete_tree, 1, 12, 1).stream},
      {"deep_escapes", shape_stream(Shape::deep_escapes, 1, 10, 2).stream},
  };
  for (const auto& [name, stream] : streams) {
    LoadedTrees loaded(stream);
    tolvex::TableStore tables(tolvex::trees_of(loaded.state), loaded.state.node_store.capacity,
                              tolvex::max_tables);
    ASSERT_TRUE(tables.valid()) << name;
    std::vector<unsigned> pending;
    std::vector<bool> seen(tolvex::max_tables);
    for (unsigned context = 0; context < 256; ++context) {
      const unsigned table = tables.context_cursor(context).next_table();
      if (!seen[table]) pending.push_back(table), seen[table] = true;
    }
    std::size_t checked = 0, inside = 0;
    while (!pending.empty()) {
      const unsigned table = pending.back();
      pending.pop_back();
      tables.build(table);
      const tolvex::TableEntry* entries = tables.entries() + tolvex::table_index(table);
      for (unsigned window = 0; window < 1u << tables.width(table); ++window) {
        ASSERT_EQ(entries[window].raw(), walked_entry(tables, table, window).raw())
            << name << ", table " << table << ", window " << window;
        ++checked;
        if (!entries[window].stalls() || inside >= 64) continue;
        // A window inside a code: the table of where it ends, once linked.
        unsigned tries = 0;
        while (!tables.make_link(table, window, true))
          ASSERT_LE(++tries, tolvex::link_after_stalls) << name;
        const unsigned target = tables.entries()[tolvex::table_index(table) | window].next_table();
        if (!seen[target]) pending.push_back(target), seen[target] = true, ++inside;
      }
    }
    EXPECT_GT(checked, 0u) << name;
    if (std::string_view(name) == "codes_longer_than_a_window" ||
        std::string_view(name) == "complete_tree_of_12_bits" ||
        std::string_view(name) == "long_escape_to_literals") {
      EXPECT_GT(inside, 0u) << name << ": no table inside a code was reached";
    }
  }
}

TEST(TableStore, CodeLengthDivisorOfEveryNeededCode) {
  // Every code length a byte can need is a multiple of the divisor, and no
  // larger one divides them all: the guessed parts start on it. A first
  // tree that holds every byte never needs its escape to literals, one that
  // lacks a byte does.
  struct Case {
    const char* name;
    Shape shape;
    unsigned depth;
    unsigned divisor;
  };
  const std::vector<Case> cases = {
      {"literals_only", Shape::literals, 0, 8},
      {"codes_of_8_bits_byte_255_missing_escape_of_16", Shape::complete_tree, 8, 8},
      {"codes_of_3_bits_escape_of_11", Shape::complete_tree, 3, 1},
      {"codes_of_12_bits_every_byte_held", Shape::complete_tree, 12, 12},
      {"codes_of_11_bits_every_byte_held", Shape::complete_tree, 11, 11},
  };
  for (const Case& c : cases) {
    LoadedTrees loaded(shape_stream(c.shape, 1, c.depth, 1).stream);
    tolvex::TableStore tables(tolvex::trees_of(loaded.state), loaded.state.node_store.capacity,
                              tolvex::max_tables);
    EXPECT_EQ(tables.code_length_divisor(), c.divisor) << c.name;
  }
}

}  // namespace
