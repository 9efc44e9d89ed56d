// The DOS text stream rules: reading under each rule, line chunks, writing,
// and the failures that callers must be able to see.

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "dos_files.h"
#include "program_runner.h"
#include "text_reader.h"
#include "text_writer.h"

#include "packet_feed.h"

namespace {

using test_support::feed_pieces;

using text_streams::ReadRule;
using text_streams::TextReader;
using text_streams::TextWriter;

// Drains the reader through get(). The result is kept as an int so that byte 0xff stays apart from
// the end. A read error also stops the loop, so a caller that must tell the two apart asks
// failed() afterwards.
std::string read_all_by_byte(TextReader& reader) {
  std::string text;
  for (int byte; (byte = reader.get()) >= 0;) text.push_back(static_cast<char>(byte));
  return text;
}

// One row runs through each of the ways of reading below, and they must agree on the same expected
// text. No pieces at all stands for a stream that ends at once.
struct ReadCase {
  const char* name;
  ReadRule rule;
  std::vector<std::string> pieces;  // what each read of the system returns
  std::string expected;
};

const char z = 26;
// Byte 26 as a string, because "ab" + z would move the literal's pointer by 26 instead of
// appending. The parentheses matter too: braces would make a string of the two bytes 1 and 26.
const std::string Z(1, z);

// clang-format off
std::vector<ReadCase> read_cases() {
  using R = ReadRule;
  // In "a\r\r\nb" the first CR is followed by a CR and stays, the second joins the LF, which gives
  // "a\r\nb". Rows with a NUL give the length, since a bare literal would stop at the NUL.
  return {
      {"empty", R::dos_text, {}, ""},
      {"crlf_becomes_lf", R::dos_text, {"a\r\nb\r\n"}, "a\nb\n"},
      {"bare_lf_stays", R::dos_text, {"a\nb\n"}, "a\nb\n"},
      {"lone_cr_stays", R::dos_text, {"a\rb"}, "a\rb"},
      {"cr_cr_lf", R::dos_text, {"a\r\r\nb"}, "a\r\nb"},
      {"cr_last_in_file_stays", R::dos_text, {"ab\r"}, "ab\r"},
      {"cr_before_ctrl_z_stays", R::dos_text, {"ab\r" + Z + "cd"}, "ab\r"},
      {"ctrl_z_ends_data", R::dos_text, {"ab" + Z + "\r\ncd"}, "ab"},
      {"ctrl_z_first", R::dos_text, {Z + "abc"}, ""},
      {"ctrl_z_ends_later_blocks_too", R::dos_text, {"ab", "c" + Z + "d", "ef"}, "abc"},
      {"nul_and_high_bytes_pass", R::dos_text, {std::string("a\0b\xff\x80\r\n", 7)},
       std::string("a\0b\xff\x80\n", 6)},
      {"crlf_split_across_blocks", R::dos_text, {"ab\r", "\ncd"}, "ab\ncd"},
      {"cr_alone_in_a_block", R::dos_text, {"ab", "\r", "\ncd"}, "ab\ncd"},
      {"cr_end_of_block_then_other", R::dos_text, {"ab\r", "cd"}, "ab\rcd"},
      {"cr_end_of_block_then_end", R::dos_text, {"ab\r"}, "ab\r"},
      {"cr_end_of_block_then_ctrl_z", R::dos_text, {"ab\r", Z + "x"}, "ab\r"},
      {"two_crs_across_blocks", R::dos_text, {"a\r", "\r", "\n"}, "a\r\n"},
      {"drop_every_cr", R::drop_every_cr, {"a\r\nb\rc\r\r\nd\r"}, "a\nbc\nd"},
      {"drop_every_cr_ctrl_z", R::drop_every_cr, {"a\r" + Z + "b"}, "a"},
      {"drop_every_cr_across_blocks", R::drop_every_cr, {"a\r", "\r", "b"}, "ab"},
      {"crlf_only_keeps_ctrl_z", R::crlf_only, {"a" + Z + "b\r\nc\r"}, "a" + Z + "b\nc\r"},
      {"crlf_only_across_blocks", R::crlf_only, {"a\r", "\n" + Z}, "a\n" + Z},
  };
}
// clang-format on

void PrintTo(const ReadCase& test, std::ostream* out) { *out << test.name; }

// Holds no state: each test builds its own feed and reader from the row, because reading uses the
// stream up.
class ReadRules : public testing::TestWithParam<ReadCase> {};

TEST_P(ReadRules, ByteByByte) {
  TextReader reader(text_streams::FileDescriptor(feed_pieces(GetParam().pieces)), GetParam().rule);
  EXPECT_EQ(read_all_by_byte(reader), GetParam().expected);
  EXPECT_TRUE(reader.at_end());
  // get() returns -1 for a failure as well, so a clean end has to be checked separately.
  EXPECT_FALSE(reader.failed());
  // Every later read reports the end.
  EXPECT_EQ(reader.get(), -1);
  EXPECT_EQ(reader.get(), -1);
  // The end must hold for the other kinds of read too, not just for the one that met it.
  EXPECT_TRUE(reader.read_chunk(255).empty());
}

// A buffer of three bytes makes the text come out in many small parts. A read may fill less than
// the buffer, so the count it returns is appended, and 0 means the end.
TEST_P(ReadRules, InBlocksOfThree) {
  TextReader reader(text_streams::FileDescriptor(feed_pieces(GetParam().pieces)), GetParam().rule);
  std::string text;
  char block[3];
  for (std::size_t count; (count = reader.read(block, sizeof block)) != 0;)
    text.append(block, count);
  EXPECT_EQ(text, GetParam().expected);
}

TEST_P(ReadRules, ByPeek) {
  TextReader reader(text_streams::FileDescriptor(feed_pieces(GetParam().pieces)), GetParam().rule);
  std::string text;
  // An empty view marks the end. The view owns no bytes, so its text is copied before consume()
  // gives that part of the buffer back.
  for (std::string_view view; !(view = reader.peek()).empty();) {
    text.append(view);
    reader.consume(view.size());
  }
  EXPECT_EQ(text, GetParam().expected);
}

// A block read ahead whenever one may be, each read of the system one
// piece: the CRs and bytes 26 at the pieces' edges come out as without.
TEST_P(ReadRules, ReadingAheadWheneverItMay) {
  TextReader reader(text_streams::FileDescriptor(feed_pieces(GetParam().pieces)), GetParam().rule);
  std::string text;
  // Even steps take one byte, odd steps a chunk of at most two. For "a\r\nb\r\n" the steps give
  // "a", "\n", "b", "\n", and the fifth meets the end.
  for (int step = 0;; ++step) {
    // read_ahead() is called only after prepare_read_ahead() has agreed. Here both run on the
    // test's own thread, so the outcome does not depend on timing.
    if (reader.prepare_read_ahead()) reader.read_ahead();
    // -2 means that this step reads a chunk instead. It must differ from -1, which is the end.
    const int byte = step % 2 == 0 ? reader.get() : -2;
    if (byte >= 0) text.push_back(static_cast<char>(byte));
    if (byte == -1) break;
    if (byte == -2) {
      const std::string_view chunk = reader.read_chunk(2);
      if (chunk.empty()) break;
      text.append(chunk);
    }
  }
  EXPECT_EQ(text, GetParam().expected);
  EXPECT_TRUE(reader.at_end());
  // Once the end has been seen there is no further block to ask for.
  EXPECT_FALSE(reader.prepare_read_ahead());
}

// The row's name becomes part of the test's name, so it must be unique in the table and made of
// letters, digits and underscores. The instantiation also covers the ReadRules test defined after
// it.
INSTANTIATE_TEST_SUITE_P(Table, ReadRules, testing::ValuesIn(read_cases()),
                         [](const auto& test) { return std::string(test.param.name); });

// A whole file in memory reads as a stream of it does under the DOS rule.
TEST_P(ReadRules, WholeTextInMemory) {
  if (GetParam().rule != ReadRule::dos_text)
    GTEST_SKIP() << "only the DOS rule translates a whole text";
  // Joining the pieces removes the block edges: "ab\r" and "\ncd" become "ab\r\ncd", which must
  // give the same "ab\ncd" as the split stream.
  std::string bytes;
  for (const std::string& piece : GetParam().pieces) bytes += piece;
  // The translation works in place and returns the new length. What lies beyond that length is not
  // part of the text, hence the substr() below.
  std::size_t length = text_streams::translate_dos_text(bytes.data(), bytes.size());
  EXPECT_EQ(bytes.substr(0, length), GetParam().expected);
}

TEST(TextReader, NothingIsReadAfterCtrlZ) {
  // A SOCK_SEQPACKET socket keeps message boundaries, so one read returns "ab" with byte 26 and
  // "later" waits for a second read.
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET, 0, fds), 0);
  for (std::string piece : {std::string("ab") + z, std::string("later")})
    ASSERT_EQ(::send(fds[1], piece.data(), piece.size(), 0), static_cast<ssize_t>(piece.size()));
  ::close(fds[1]);
  {
    // The descriptor is only borrowed, so it is still open after the reader is gone and the socket
    // can be examined below.
    TextReader reader(text_streams::BorrowedDescriptor{fds[0]}, ReadRule::dos_text);
    EXPECT_EQ(read_all_by_byte(reader), "ab");
  }
  char rest[16];
  // 5 is the length of "later". Had the reader taken that message, this read would return 0, as
  // the sending end is closed.
  EXPECT_EQ(::read(fds[0], rest, sizeof rest), 5) << "the reader went past byte 26";
  ::close(fds[0]);
}

TEST(TextReader, ReadErrorIsToldApartFromTheEnd) {
  // A directory can be opened read-only, but read() on it fails with EISDIR, which gives a
  // dependable read error. It is opened with ::open because open_for_reading() refuses
  // directories.
  text_streams::FileDescriptor fd(::open(".", O_RDONLY | O_DIRECTORY));
  ASSERT_TRUE(fd);
  TextReader reader(std::move(fd), ReadRule::dos_text);
  EXPECT_EQ(reader.get(), -1);
  EXPECT_TRUE(reader.failed());
  EXPECT_EQ(reader.error_number(), EISDIR);
}

TEST(TextReader, LargeFileAcrossManyBlocks) {
  test_support::ScratchDirectory dir;
  std::string raw, expected;
  for (int line = 0; raw.size() < 3 * TextReader::block_size + 100; ++line) {
    std::string text = "line " + std::to_string(line) + (line % 7 == 0 ? "\rx" : "");
    raw += text + "\r\n";
    expected += text + "\n";
  }
  test_support::write_file(dir / "big", raw);
  TextReader reader(text_streams::open_for_reading((dir / "big").c_str()), ReadRule::dos_text);
  std::string text;
  // The lines are far shorter than 255 bytes, so each chunk is one whole line with its LF.
  for (std::string_view chunk; !(chunk = reader.read_chunk(255)).empty();) text.append(chunk);
  EXPECT_EQ(text, expected);
}

// The chunks are compared one by one, not joined, because where the text is split is what these
// rows are about.
struct ChunkCase {
  const char* name;
  std::vector<std::string> pieces;
  std::vector<std::string> chunks;
};

// clang-format off
std::vector<ChunkCase> chunk_cases() {
  // The LF counts towards the limit of 255. 254 bytes and an LF fit in one chunk; 255 bytes fill
  // it and leave the LF a chunk of its own; 600 split into 255, 255 and 90 with the LF.
  std::string a254(254, 'a'), a255(255, 'a'), a600(600, 'b');
  return {
      {"empty", {}, {}},
      {"short_lines", {"one\r\ntwo\n"}, {"one\n", "two\n"}},
      {"254_plus_lf_is_one", {a254 + "\r\n"}, {a254 + "\n"}},
      {"255_plus_lf_is_two", {a255 + "\r\n"}, {a255, "\n"}},
      {"600_plus_lf_is_three", {a600 + "\n"}, {std::string(255, 'b'), std::string(255, 'b'), std::string(90, 'b') + "\n"}},
      {"last_line_without_lf", {"x\nyz"}, {"x\n", "yz"}},
      {"last_line_of_255_without_lf", {a255}, {a255}},
      {"nul_is_ordinary", {std::string("a\0b\r\nc", 6)}, {std::string("a\0b\n", 4), "c"}},
      {"chunk_straddles_blocks", {"ab", "cd\r", "\nef\n"}, {"abcd\n", "ef\n"}},
      {"long_line_straddles_blocks", {std::string(200, 'q'), std::string(100, 'q') + "\n"},
       {std::string(255, 'q'), std::string(45, 'q') + "\n"}},
      {"ctrl_z_inside_a_line", {"ab" + Z + "cd\n"}, {"ab"}},
      {"lone_cr_inside_a_chunk", {"a\rb\n"}, {"a\rb\n"}},
  };
}
// clang-format on

void PrintTo(const ChunkCase& test, std::ostream* out) { *out << test.name; }

class LineChunks : public testing::TestWithParam<ChunkCase> {};

// Each chunk is copied into a string before the next read, since a view does not keep its bytes
// alive.
TEST_P(LineChunks, SplitAsSpecified) {
  TextReader reader(text_streams::FileDescriptor(feed_pieces(GetParam().pieces)),
                    ReadRule::dos_text);
  std::vector<std::string> chunks;
  for (std::string_view chunk; !(chunk = reader.read_chunk(255)).empty();)
    chunks.emplace_back(chunk);
  EXPECT_EQ(chunks, GetParam().chunks);
  EXPECT_TRUE(reader.read_chunk(255).empty());
}

INSTANTIATE_TEST_SUITE_P(Table, LineChunks, testing::ValuesIn(chunk_cases()),
                         [](const auto& test) { return std::string(test.param.name); });

// Gives each piece to a write() of its own and returns what reached the file. The checks are
// EXPECT, not ASSERT, because ASSERT can only be used in a function returning void.
std::string write_through(const std::vector<std::string>& pieces) {
  test_support::ScratchDirectory dir;
  auto fd =
      text_streams::open_for_writing((dir / "out").c_str(), text_streams::WriteMode::truncate);
  EXPECT_TRUE(fd);
  TextWriter writer(std::move(fd));
  for (const auto& piece : pieces) EXPECT_TRUE(writer.write(piece));
  // The file is read back after close(), since the writer may still hold bytes in its block until
  // then.
  EXPECT_TRUE(writer.close());
  return test_support::read_file(dir / "out");
}

// A CR already before an LF does not stop the expansion: "b\r\n" is written as "b\r\r\n". The 14
// bytes are 7 from the first piece, 3 from the second and 4 from the two LFs.
TEST(TextWriter, ExpandsEveryLfAndNothingElse) {
  EXPECT_EQ(write_through({"a\nb\r\n", std::string("\0\x1a\r", 3), "\n\n"}),
            std::string("a\r\nb\r\r\n\0\x1a\r\r\n\r\n", 14));
  EXPECT_EQ(write_through({}), "");
  EXPECT_EQ(write_through({"no line end"}), "no line end");
}

TEST(TextWriter, ExpansionAcrossBlockBoundaries) {
  // Lines of every length around the block size, so that an LF falls on the
  // last byte of the block and on the byte after it.
  std::string text, expected;
  // The line lengths cycle through 0 to 4, so five lines are 15 bytes of text and 20 bytes
  // written.
  for (std::size_t i = 0; text.size() < 2 * TextWriter::block_size + 10; ++i) {
    std::string line(i % 5, 'x');
    text += line + "\n";
    expected += line + "\r\n";
  }
  EXPECT_EQ(write_through({text}), expected);
  // The same text again, one byte per write, so that the result cannot depend on how the caller
  // cuts it.
  std::vector<std::string> pieces;
  for (char c : text) pieces.emplace_back(1, c);
  EXPECT_EQ(write_through(pieces), expected);
}

// Pieces handed past the block, after what it holds, in one vectored write:
// in order, empty ones skipped; under a file size limit the bytes below it
// are written, the rest fails with EFBIG, and the failure sticks.
TEST(TextWriter, PiecesWrittenThroughInOrder) {
  test_support::ScratchDirectory dir;
  std::string first(5000, 'a'), second = "b\r\n", third(70000, 'c');
  // Builds a new array for each writer. The entries point into the three strings, which must
  // outlive the write, and the second has a valid pointer but length 0.
  auto pieces = [&] {
    return std::vector<iovec>{{first.data(), first.size()},
                              {second.data(), 0},
                              {second.data(), second.size()},
                              {third.data(), third.size()}};
  };
  // write() expands "x\n", but the pieces go out as they are: "b\r\n" keeps its single CR.
  const std::string expected = "x\r\n" + first + second + third;
  {
    TextWriter writer(
        text_streams::open_for_writing((dir / "whole").c_str(), text_streams::WriteMode::truncate));
    std::vector<iovec> vector = pieces();
    // Leaves bytes in the block first, so the test shows that they go out ahead of the pieces.
    EXPECT_TRUE(writer.write("x\n"));
    EXPECT_TRUE(writer.write_through(vector.data(), vector.size()));
    EXPECT_TRUE(writer.close());
  }
  EXPECT_TRUE(test_support::read_file(dir / "whole") == expected);

  // The limit in a child, which reports through its status: 0 when the
  // write failed with EFBIG and a later one failed too.
  test_support::RunOptions options;
  options.no_input = true;
  // The limit falls inside the last piece: 3 + 5000 + 3 bytes come before it, so 3186 of its 70000
  // bytes still fit.
  options.file_size_limit = 8192;
  test_support::RunResult run = test_support::run_in_child(
      [&] {
        TextWriter writer(text_streams::open_for_writing((dir / "limited").c_str(),
                                                         text_streams::WriteMode::truncate));
        std::vector<iovec> vector = pieces();
        // Each step has its own status, so a failing run shows which one went wrong.
        if (!writer.write("x\n")) return 11;
        if (writer.write_through(vector.data(), vector.size())) return 12;
        if (writer.error_number() != EFBIG) return 13;
        // flush() is tried only if write() has failed, and success of either gives 14.
        return writer.write("more") || writer.flush() ? 14 : 0;
      },
      options);
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(test_support::read_file(dir / "limited") == expected.substr(0, 8192));
}

TEST(TextWriter, EarlyWriteOutChangesNoByteAndReportsNothing) {
  // Past several early write-outs, into a file and into a device that has no
  // storage to write out; only the sync at the end may report a failure.
  const std::string line = std::string(1000, 'w') + "\n";
  std::string text, expected;
  while (text.size() < 20 * 1024 * 1024) {
    text += line;
    expected += std::string(1000, 'w') + "\r\n";
  }
  test_support::ScratchDirectory dir;
  for (const char* path : {"file", "/dev/null"}) {
    // A path with a leading slash is used as it is; the other is placed in the scratch directory.
    std::string name = path[0] == '/' ? std::string(path) : (dir / path).string();
    auto fd = text_streams::open_for_writing(name.c_str(), text_streams::WriteMode::truncate);
    ASSERT_TRUE(fd) << name;
    TextWriter writer(std::move(fd));
    writer.write_out_early();
    EXPECT_TRUE(writer.write(text)) << name;
    // Has to succeed for /dev/null as well, which has no storage to sync.
    EXPECT_TRUE(writer.sync()) << name;
    EXPECT_TRUE(writer.close()) << name;
  }
  // Compared whole, but not printed whole when they differ.
  EXPECT_TRUE(test_support::read_file(dir / "file") == expected);
}

// /dev/full can be opened, but writing to it fails with ENOSPC. The short text stays in the block,
// so write() succeeds and the error first shows at flush().
TEST(TextWriter, FullDeviceFailsAtFlushAndStaysFailed) {
  auto fd = text_streams::open_for_writing("/dev/full", text_streams::WriteMode::truncate);
  ASSERT_TRUE(fd);
  TextWriter writer(std::move(fd));
  EXPECT_TRUE(writer.write("buffered\n"));
  EXPECT_FALSE(writer.flush());
  EXPECT_EQ(writer.error_number(), ENOSPC);
  // These bytes would fit in the block, yet they are refused, because an earlier failure means the
  // output is already incomplete.
  EXPECT_FALSE(writer.write("more"));
  EXPECT_FALSE(writer.close());
}

TEST(TextWriter, FullDeviceFailsAtCloseWhenNothingWasFlushed) {
  auto fd = text_streams::open_for_writing("/dev/full", text_streams::WriteMode::truncate);
  ASSERT_TRUE(fd);
  TextWriter writer(std::move(fd));
  EXPECT_TRUE(writer.write("x"));
  // With no flush before it, close() is the first to meet the error, so a caller that ignored its
  // result would not learn of the loss.
  EXPECT_FALSE(writer.close());
}

TEST(DosFiles, ReadOnlyFilesAreNeverOpenedForWritingOrRemoved) {
  test_support::ScratchDirectory dir;
  auto path = dir / "ro";
  test_support::write_file(path, "keep");
  ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
  for (auto mode : {text_streams::WriteMode::truncate, text_streams::WriteMode::append,
                    text_streams::WriteMode::keep}) {
    // Cleared so that a value left by the previous round cannot pass for this one's.
    errno = 0;
    EXPECT_FALSE(text_streams::open_for_writing(path.c_str(), mode));
    EXPECT_EQ(errno, EACCES);
  }
  // Unlinking depends on the directory's permissions, not the file's, so the system alone would
  // allow this. The refusal has to come from remove_file().
  EXPECT_FALSE(text_streams::remove_file(path.c_str()));
  EXPECT_EQ(errno, EACCES);
  EXPECT_TRUE(text_streams::is_read_only(path.c_str()));
  EXPECT_EQ(test_support::read_file(path), "keep");
}

TEST(DosFiles, OpenForWritingTruncatesOrAppends) {
  test_support::ScratchDirectory dir;
  auto path = dir / "f";
  test_support::write_file(path, "old");
  // Each round starts from "older" and writes three bytes. Append gives "oldernew", truncate
  // "new", and keep writes over the start and leaves the rest, "newer".
  for (auto [mode, expected] : {std::pair{text_streams::WriteMode::append, "oldernew"},
                                std::pair{text_streams::WriteMode::truncate, "new"},
                                std::pair{text_streams::WriteMode::keep, "newer"}}) {
    test_support::write_file(path, "older");
    auto fd = text_streams::open_for_writing(path.c_str(), mode);
    ASSERT_TRUE(fd);
    ASSERT_EQ(::write(fd.get(), "new", 3), 3);
    // Assigning an empty owner closes the file before it is read back.
    fd = {};
    EXPECT_EQ(test_support::read_file(path), expected);
  }
  // keep also creates a file that does not exist yet, and leaves it empty.
  ASSERT_TRUE(text_streams::open_for_writing((dir / "new").c_str(), text_streams::WriteMode::keep));
  EXPECT_EQ(test_support::read_file(dir / "new"), "");
  errno = 0;
  EXPECT_FALSE(
      text_streams::open_for_writing(dir.path().c_str(), text_streams::WriteMode::truncate));
  EXPECT_EQ(errno, EISDIR);
  // The system itself would open a directory for reading, so open_for_reading() has to turn it
  // down.
  EXPECT_FALSE(text_streams::open_for_reading(dir.path().c_str()));
  EXPECT_EQ(errno, EISDIR);
}

TEST(DosFiles, RenameNeverReplaces) {
  test_support::ScratchDirectory dir;
  test_support::write_file(dir / "a", "A");
  test_support::write_file(dir / "b", "B");
  // A plain rename() would replace "b" silently; here both files must stay as they were.
  EXPECT_FALSE(text_streams::rename_no_replace((dir / "a").c_str(), (dir / "b").c_str()));
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(test_support::read_file(dir / "b"), "B");
  EXPECT_TRUE(text_streams::rename_no_replace((dir / "a").c_str(), (dir / "c").c_str()));
  EXPECT_EQ(test_support::read_file(dir / "c"), "A");
  EXPECT_FALSE(test_support::file_exists(dir / "a"));
  // "a" has been moved away, so this fails for want of a source.
  EXPECT_FALSE(text_streams::rename_no_replace((dir / "a").c_str(), (dir / "d").c_str()));
  EXPECT_TRUE(text_streams::remove_file((dir / "c").c_str()));
  EXPECT_FALSE(text_streams::remove_file(dir.path().c_str()));
}

}  // namespace

// A descriptor is closed exactly once, by its last owner, and release() hands
// it over unclosed; a file's identity sees through hard links, and through a
// symbolic link only when the rule says so.
TEST(FileDescriptor, OwnershipAndIdentity) {
  test_support::ScratchDirectory dir;
  test_support::write_file(dir / "f", "x");
  // The bare number is kept outside the scope so that the descriptor can be probed after its owner
  // is gone.
  int raw = -1;
  {
    text_streams::FileDescriptor first = text_streams::open_for_reading((dir / "f").c_str());
    ASSERT_TRUE(first);
    raw = first.get();
    text_streams::FileDescriptor second = std::move(first);
    EXPECT_FALSE(first);
    EXPECT_EQ(second.get(), raw);
    // The descriptor must be close-on-exec, so that a program started from this process does not
    // inherit it.
    EXPECT_EQ(::fcntl(raw, F_GETFD), FD_CLOEXEC);
  }
  // fcntl() fails on a closed number. Nothing may be opened between the scope's end and this line,
  // as the system would hand out the same number again.
  EXPECT_EQ(::fcntl(raw, F_GETFD), -1) << "not closed by its owner";
  text_streams::FileDescriptor owner = text_streams::open_for_reading((dir / "f").c_str());
  raw = owner.release();
  EXPECT_FALSE(owner);
  // Closing an owner that holds nothing counts as success.
  EXPECT_TRUE(owner.close());
  EXPECT_NE(::fcntl(raw, F_GETFD), -1) << "released, yet closed";

  using text_streams::LinkRule;
  ASSERT_EQ(::link((dir / "f").c_str(), (dir / "hard").c_str()), 0);
  // The target is relative to the link's own directory, so it leads to the "f" beside it.
  ASSERT_EQ(::symlink("f", (dir / "soft").c_str()), 0);
  test_support::write_file(dir / "other", "x");
  EXPECT_TRUE(text_streams::is_file_behind((dir / "hard").c_str(), raw, LinkRule::not_followed));
  EXPECT_TRUE(text_streams::is_file_behind((dir / "soft").c_str(), raw, LinkRule::follow));
  EXPECT_FALSE(text_streams::is_file_behind((dir / "soft").c_str(), raw, LinkRule::not_followed));
  // "other" has the same content as "f": it is the identity that counts, not the bytes.
  EXPECT_FALSE(text_streams::is_file_behind((dir / "other").c_str(), raw, LinkRule::follow));
  EXPECT_FALSE(text_streams::is_file_behind((dir / "missing").c_str(), raw, LinkRule::follow));
  // raw has had no owner since release(), so a new one takes it over to close it.
  EXPECT_TRUE(text_streams::FileDescriptor(raw).close());
  // Two missing identities do not count as the same file, although two empty optionals compare
  // equal.
  EXPECT_FALSE(text_streams::same_file(std::nullopt, std::nullopt));
}
