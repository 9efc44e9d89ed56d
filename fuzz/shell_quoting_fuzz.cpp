// Property target: whatever the file name and the text, the file sections that
// shellwrap writes, read by sh, recreate a file of exactly that name with
// exactly that text, and make sh expand or run nothing else.
//
// The archive is read by a model of the sh grammar its lines use: words made
// of unquoted characters, single quotes, double quotes and backslashes; an
// unquoted character with a meaning to sh ($, `, globbing, operators, a
// comment or tilde at a word start, a backslash at the line end) is a finding
// in itself. Here-documents end at the first line equal to their delimiter.
// The model reads the archive as sh would after a transfer that turns each
// CR LF back into LF.
//
// Input: byte 0 = flags (bit 0: also run the whole program on a file in a
// scratch directory, bits 1-2: how many times that file is named, 1 to 3);
// then the file name up to a byte 0 (at most 200 bytes are taken); the rest is
// the file's bytes.
//
// Built without the fuzzing engine (the replay tests), each input with a name
// that can be made in a scratch directory is also unpacked by the real sh,
// which checks the model itself.

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "archive_layout.h"
#include "fuzz_support.h"
#include "shellwrap_run.h"
#include "text_copy.h"
#include "text_reader.h"
#include "text_writer.h"

namespace {

using text_streams::ReadRule;
using text_streams::TextReader;
using text_streams::TextWriter;

// --- the sh model --------------------------------------------------------

// Reads one word starting at line[at] (no leading blanks), with quote
// removal; stops at an unquoted blank or the line end. A character that sh
// would act on is a finding.
std::string parse_word(std::string_view line, std::size_t& at) {
  std::string word;
  bool word_start = true;
  while (at < line.size() && line[at] != ' ' && line[at] != '\t') {
    char c = line[at];
    if (c == '\'') {
      std::size_t close = line.find('\'', at + 1);
      fuzz::check(close != std::string_view::npos, "unclosed single quote", line);
      word.append(line.substr(at + 1, close - at - 1));
      at = close + 1;
    } else if (c == '"') {
      ++at;
      for (;;) {
        fuzz::check(at < line.size(), "unclosed double quote", line);
        char d = line[at];
        if (d == '"') {
          ++at;
          break;
        }
        fuzz::check(d != '$' && d != '`', "expansion inside double quotes", line);
        if (d == '\\') {
          fuzz::check(at + 1 < line.size(), "backslash ends a line inside double quotes", line);
          char next = line[at + 1];
          if (next == '$' || next == '`' || next == '"' || next == '\\') {
            word.push_back(next);
            at += 2;
            continue;
          }
        }
        word.push_back(d);
        ++at;
      }
    } else if (c == '\\') {
      fuzz::check(at + 1 < line.size(), "backslash at the end of a line", line);
      word.push_back(line[at + 1]);
      at += 2;
    } else {
      fuzz::check(std::strchr("$`|&;<>()*?[", c) == nullptr,
                  "unquoted character with a meaning to sh", line);
      fuzz::check(!(word_start && (c == '#' || c == '~')),
                  "comment or tilde at the start of a word", line);
      word.push_back(c);
      ++at;
    }
    word_start = false;
  }
  return word;
}

// The words of a simple command line without redirections.
std::vector<std::string> parse_words(std::string_view line) {
  std::vector<std::string> words;
  std::size_t at = 0;
  for (;;) {
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
    if (at == line.size()) return words;
    words.push_back(parse_word(line, at));
  }
}

// The archive as lines (LF removed); the text must end in LF.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  fuzz::check(text.empty() || text.back() == '\n', "archive text does not end with a line end");
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

struct Unpacked {
  std::string echoed;  // the last word of the echo line
  std::string name;    // the file cat writes
  std::string text;    // what it holds afterwards
};

// Runs the model over lines[at...]: two empty lines, the echo line, then one
// or more here-documents into the same file (the first with >, later ones
// with >>). Leaves at after the section's last line.
Unpacked unpack_section(const std::vector<std::string_view>& lines, std::size_t& at) {
  Unpacked file;
  fuzz::check(at + 3 <= lines.size() && lines[at].empty() && lines[at + 1].empty(),
              "a file section does not start with two empty lines");
  at += 2;
  std::vector<std::string> echo = parse_words(lines[at++]);
  fuzz::check(echo.size() >= 3 && echo[0] == "echo" && echo[1] == "x" && echo[2] == "-",
              "echo line is not: echo x - NAME", lines[at - 1]);
  // echo prints its words joined by single blanks.
  for (std::size_t k = 3; k < echo.size(); ++k) file.echoed += (k > 3 ? " " : "") + echo[k];
  bool first = true;
  while (at < lines.size()) {
    std::string_view line = lines[at];
    std::string_view open = first ? "cat > " : "cat >> ";
    if (line.substr(0, open.size()) != open) break;
    std::size_t position = open.size();
    std::string target = parse_word(line, position);
    fuzz::check(line.substr(position, 4) == " << ", "here-document line lacks its << ", line);
    position += 4;
    // An unquoted delimiter would let sh expand the text.
    fuzz::check(position < line.size() && line[position] == '\'',
                "here-document delimiter is not quoted", line);
    std::string delimiter = parse_word(line, position);
    fuzz::check(position == line.size(), "text after the here-document delimiter", line);
    if (first) file.name = target;
    fuzz::check(target == file.name, "a later here-document writes another file", line);
    ++at;
    for (;;) {
      fuzz::check(at < lines.size(), "here-document without its end-marker line", delimiter);
      if (lines[at] == delimiter) break;
      file.text.append(lines[at]);
      file.text.push_back('\n');
      ++at;
    }
    ++at;
    first = false;
  }
  fuzz::check(!first, "a file section without a here-document line");
  return file;
}

// --- the expected result -------------------------------------------------

// The text as packed: every CR dropped, byte 26 ends it, and a last line
// without LF gets one so the end-marker line stands alone.
std::string expected_text(std::string_view raw) {
  std::string text;
  for (char c : raw) {
    if (c == 26) break;
    if (c != '\r') text.push_back(c);
  }
  if (!text.empty() && text.back() != '\n') text.push_back('\n');
  return text;
}

// CR LF back to LF, as a transfer to the unpacking machine does; a lone CR
// is a finding (no line of the archive may hold one).
std::string from_dos(std::string_view bytes) {
  std::string text;
  for (std::size_t k = 0; k < bytes.size(); ++k) {
    if (bytes[k] == '\r') {
      fuzz::check(k + 1 < bytes.size() && bytes[k + 1] == '\n', "a lone CR in the archive");
      continue;
    }
    fuzz::check(bytes[k] != '\n' || (k > 0 && bytes[k - 1] == '\r'),
                "an LF without CR in the archive");
    text.push_back(bytes[k]);
  }
  return text;
}

// What echo shows for name given as its unquoted words: blanks collapsed.
std::string echoed_name(std::string_view name) {
  std::string shown;
  for (std::string& word : parse_words(name)) shown += (shown.empty() ? "" : " ") + word;
  return shown;
}

void check_unpacked(const Unpacked& file, std::string_view name, const std::string& text) {
  fuzz::check(file.name == name, "sh would write another file name", file.name);
  fuzz::check(file.echoed == name || file.echoed == echoed_name(name),
              "echo line names another file", file.echoed);
  fuzz::check(file.text == text, "sh would write other text", file.text);
}

// --- the two ways of writing a section ------------------------------------

int memory_file(std::string_view bytes) {
  int fd = ::memfd_create("text", MFD_CLOEXEC);
  if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) ||
      ::lseek(fd, 0, SEEK_SET) != 0)
    fuzz::finding("cannot make a memory file");
  return fd;
}

// One section made by the layout and the text copy, read back by the model.
std::string check_section(std::string_view name, std::string_view raw, const std::string& text) {
  int out = ::memfd_create("archive", MFD_CLOEXEC);
  {
    TextReader reader(text_streams::FileDescriptor(memory_file(raw)), ReadRule::drop_every_cr);
    TextWriter writer(text_streams::BorrowedDescriptor{out});
    writer.write(shellwrap::section_start(name));
    fuzz::check(shellwrap::copy_text(reader, writer, name) == shellwrap::CopyResult::copied,
                "copy_text did not copy");
    fuzz::check(writer.flush(), "flush failed");
  }
  std::string archive = from_dos(fuzz::CapturedOutput::file_text(out));
  ::close(out);
  std::vector<std::string_view> lines = split_lines(archive);
  std::size_t at = 0;
  Unpacked file = unpack_section(lines, at);
  fuzz::check(at == lines.size(), "lines after the file section");
  check_unpacked(file, name, text);
  return archive;
}

using fuzz::scratch;
using fuzz::write_whole;

// The whole program on one real input file named copies times: the header
// lists it, every section recreates it, standard error shows the progress.
void check_program(std::string_view raw, const std::string& text, unsigned copies) {
  const std::string input = scratch() + "/in.txt";
  const std::string output = scratch() + "/out.shar";
  write_whole(input, raw);
  std::vector<std::string_view> arguments = {output};
  for (unsigned k = 0; k < copies; ++k) arguments.push_back(input);
  int error = ::memfd_create("stderr", MFD_CLOEXEC);
  int status = shellwrap::run_shellwrap(arguments, error);
  std::string messages = fuzz::CapturedOutput::file_text(error);
  ::close(error);
  fuzz::check(status == 0, "shellwrap failed on a readable file", messages);
  std::string progress;
  for (unsigned k = 0; k < copies; ++k) progress += "a - " + input + "\r\n";
  fuzz::check(messages == progress, "progress lines differ", messages);

  std::string archive = from_dos(fuzz::read_whole(output).value_or(""));
  std::string header = shellwrap::archive_header(std::vector<std::string_view>(copies, input));
  fuzz::check(archive.compare(0, header.size(), header) == 0, "archive header differs", archive);
  std::vector<std::string_view> lines =
      split_lines(std::string_view(archive).substr(header.size()));
  std::size_t at = 0;
  for (unsigned k = 0; k < copies; ++k) check_unpacked(unpack_section(lines, at), input, text);
  fuzz::check(at == lines.size(), "lines after the last file section");
}

#ifndef DOSTEXT_FUZZ_BUILD
// The real sh unpacks the section in an empty directory; the file it makes
// must hold the expected text, and nothing else may appear. The archive keeps
// a byte 0 of the text, but sh drops it from a here-document, so such texts
// are left to the model.
void check_with_sh(const std::string& archive, std::string_view name, const std::string& text) {
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos ||
      name.size() > 200 || text.find('\0') != std::string::npos)
    return;
  std::string directory = scratch() + "/sh";
  std::string command = "rm -rf '" + directory + "' && mkdir '" + directory + "' && cd '" +
                        directory + "' && sh ../section.sh >/dev/null 2>&1";
  write_whole(scratch() + "/section.sh", archive);
  int status = std::system(command.c_str());
  fuzz::check(WIFEXITED(status) && WEXITSTATUS(status) == 0, "sh failed on the section", archive);
  fuzz::check(fuzz::read_whole(directory + "/" + std::string(name)).value_or("") == text,
              "sh wrote other text", name);
  std::string count = "ls -A '" + directory + "' | wc -l | grep -qx 1";
  fuzz::check(std::system(count.c_str()) == 0, "sh made more than one file", name);
}
#endif

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::FuzzInput input(data, size);
  unsigned flags = input.byte();
  std::string_view name = input.until('\0');
  if (name.size() > 200) name = name.substr(0, 200);
  std::string_view raw = input.rest();
  const std::string text = expected_text(raw);

  // A name that cannot stand on one line of the archive is refused by the
  // program before anything is written; the layout is not asked for it.
  bool control = false;
  for (unsigned char c : name) control |= c < 32 || c == 127;
  fuzz::check(shellwrap::has_control_byte(name) == control, "control byte test differs");
  if (!control) {
    std::string archive = check_section(name, raw, text);
#ifndef DOSTEXT_FUZZ_BUILD
    check_with_sh(archive, name, text);
#endif
  }
  if (flags & 1) check_program(raw, text, 1 + ((flags >> 1) & 3) % 3);
  return 0;
}
