// Differential target: every KOB command over an archive given as fuzz bytes,
// run in-process in a scratch directory, against a plain model of the archive
// format and of each command. The exit status, everything printed after the
// banner screen, and every file left in the directory must agree: the
// extracted files, the new archive, the backup and the temporary file.
//
// Input: byte 0 = command (bits 0-2, taken mod 6: A E L V D U), no archive
// file (bit 3), an old backup file (bit 4), a leftover temporary file (bit 5);
// byte 1 = number of member names (mod 4); for U each name is one byte, an
// index into a fixed list of member files, for the other commands each name is
// the bytes up to a byte 0 (at most 40 are taken); then two bytes give the
// length of the member file m.txt, then its bytes; the rest is the archive.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "entry.h"
#include "fuzz_support.h"

namespace {

constexpr std::string_view archive_file = "A.KOB";
constexpr std::string_view backup_file = "A.BAK";
constexpr std::string_view temp_file = "KOB.TMP";
constexpr std::string_view member_file = "m.txt";
constexpr std::string_view read_only_file = "ro.txt";
constexpr std::string_view directory = "sub";

// Member names U is given: the member file, files that are missing (which end
// the run), the archive itself, and names that match stored members by prefix.
const char* const update_names[] = {"m.txt",       "M.TXT",     "m",      "A.KOB",
                                    "missing.txt", "sub/m.txt", "ro.txt", "x"};

// --- the model -------------------------------------------------------------

using fuzz::with_crlf;

// A file as the text streams read it: byte 26 ends it, CR LF is LF.
std::string dos_read(std::string_view raw) {
  return fuzz::without_crlf(raw.substr(0, raw.find('\x1a')));
}

std::vector<std::string> chunks_of(std::string_view text) {
  std::vector<std::string> chunks;
  while (!text.empty()) {
    std::size_t length = std::min<std::size_t>(text.size(), 255);
    std::size_t lf = text.substr(0, length).find('\n');
    if (lf != std::string_view::npos) length = lf + 1;
    chunks.emplace_back(text.substr(0, length));
    text.remove_prefix(length);
  }
  return chunks;
}

unsigned char upper(unsigned char c) {
  return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 32) : c;
}

bool starts_with_nocase(std::string_view text, std::string_view prefix) {
  if (prefix.size() > text.size()) return false;
  for (std::size_t k = 0; k < prefix.size(); ++k)
    if (upper(static_cast<unsigned char>(text[k])) != upper(static_cast<unsigned char>(prefix[k])))
      return false;
  return true;
}

std::uint16_t line_count(std::string_view line) {
  std::size_t at = 0;
  while (at < line.size() && static_cast<unsigned char>(line[at]) > 0x20) ++at;
  while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
  bool negative = false;
  if (at < line.size() && (line[at] == '+' || line[at] == '-')) negative = line[at++] == '-';
  std::uint32_t value = 0;
  while (at < line.size() && line[at] >= '0' && line[at] <= '9')
    value = value * 10 + static_cast<unsigned>(line[at++] - '0');
  return static_cast<std::uint16_t>(negative ? 0u - value : value);
}

struct Model {
  char command;
  std::vector<std::string> names;
  std::map<std::string, std::string> files;  // path -> bytes on disk, after the run
  std::string console;                       // after the banner, before CR LF expansion
  int status = 0;
  bool stopped = false;  // an error exit ended the run

  void error(std::string_view message) {
    console += "ERROR: ";
    console += message;
    status = 255;
    stopped = true;
  }
  bool selected(std::string_view header_text) const {
    for (const std::string& name : names)
      if (starts_with_nocase(header_text, name)) return true;
    return false;
  }
};

// Where an extracted member goes: the name up to its first ':' (or the whole
// text without its line end), cut at a NUL.
std::string member_name_of(std::string_view text) {
  std::size_t colon = text.find(':');
  if (colon != std::string_view::npos)
    text = text.substr(0, colon);
  else if (!text.empty() && text.back() == '\n')
    text.remove_suffix(1);
  return std::string(text.substr(0, text.find('\0')));
}

bool unsafe_name(std::string_view name) {
  if (!name.empty() && name[0] == '/') return true;
  std::size_t start = 0;
  for (;;) {
    std::size_t stop = name.find_first_of("/\\", start);
    if (name.substr(start, stop - start) == "..") return true;
    if (stop == std::string_view::npos) return false;
    start = stop + 1;
  }
}

// The components of name between '/', "." and empty ones dropped.
std::vector<std::string_view> components(std::string_view name) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    std::size_t stop = name.find('/', start);
    std::string_view part = name.substr(start, stop - start);
    if (!part.empty() && part != ".") parts.push_back(part);
    if (stop == std::string_view::npos) break;
    start = stop + 1;
  }
  return parts;
}

// The path under the scratch directory that name refers to ("." and empty
// components dropped), or "" when it cannot name a file there: empty, ending
// in '/' or "/.", or with a directory part other than sub.
std::string resolved_path(std::string_view name) {
  if (name.empty() || name.back() == '/' || name == "." || name.ends_with("/.")) return {};
  std::vector<std::string_view> parts = components(name);
  if (parts.empty() || parts.size() > 2 || (parts.size() == 2 && parts[0] != directory)) return {};
  return parts.size() == 2 ? std::string(directory) + "/" + std::string(parts[1])
                           : std::string(parts[0]);
}

// Whether name, "." and empty components dropped, is the scratch directory
// or sub: a directory, which extraction passes over.
bool names_directory(std::string_view name) {
  if (name.empty()) return false;
  std::vector<std::string_view> parts = components(name);
  return parts.empty() || (parts.size() == 1 && parts[0] == directory);
}

// Whether opening the resolved path for writing succeeds: not a directory,
// not the read-only file.
bool writable(const std::string& path) {
  return !path.empty() && path != directory && path != read_only_file && path.size() <= 255;
}

void model_scan(Model& model, const std::string& archive_text, std::string* copy) {
  std::vector<std::string> chunks = chunks_of(archive_text);
  std::size_t at = 0;
  while (at < chunks.size() && !model.stopped) {
    const std::string& line = chunks[at++];
    if (!starts_with_nocase(line, "<KOB>")) {
      model.console += "**not hdr**-->" + line;
      continue;
    }
    std::uint16_t count = line_count(line);
    std::string text = line.substr(5);
    auto take = [&](std::string_view eof_message,
                    const std::function<void(const std::string&)>& each) {
      for (unsigned k = 0; k < count; ++k) {
        if (at >= chunks.size()) return model.error(eof_message);
        each(chunks[at++]);
      }
    };
    auto skip = [&] { take("Premature EOF while skipping data.", [](const std::string&) {}); };
    switch (model.command) {
      case 'L':
        model.console += text;
        skip();
        break;
      case 'V':
        if (!model.selected(text)) {
          skip();
          break;
        }
        model.console += text + "=======\n";
        take("Premature EOF.", [&](const std::string& chunk) { model.console += chunk; });
        if (!model.stopped) model.console += "==EOM==\n\n";
        break;
      case 'A':
      case 'E': {
        if (model.command == 'E' && !model.selected(text)) {
          skip();
          break;
        }
        std::string name = member_name_of(text);
        std::string path = resolved_path(name);
        // A stored name may neither leave the directory nor empty the archive.
        const char* refusal =
            unsafe_name(name)       ? "Unsafe member name, not extracted: "
            : path == archive_file  ? "Member would overwrite the archive, not extracted: "
            : names_directory(name) ? "Member name is not a regular file, not extracted: "
                                    : nullptr;
        if (refusal != nullptr) {
          model.console += "ERROR: " + std::string(refusal) + text;
          model.status = 255;
          skip();
          break;
        }
        model.console += "Extracting " + text;
        if (!writable(path)) {
          // The first chunk is read before the write to no file fails.
          if (count != 0)
            model.error(at < chunks.size() ? "Output failure in copying data."
                                           : "Premature EOF while copying data.");
          break;
        }
        std::string& file = model.files[path];
        file.clear();
        take("Premature EOF while copying data.",
             [&](const std::string& chunk) { file += with_crlf(chunk); });
        break;
      }
      default:  // D and U: the copy without named members
        if (model.selected(text)) {
          model.console += "Deleting " + text;
          skip();
          break;
        }
        *copy += line;
        take("Premature EOF while copying data.",
             [&](const std::string& chunk) { *copy += chunk; });
        break;
    }
  }
}

// The members U appends: header with the chunk count, then the text with a
// line end after an unended last line. A missing member file ends the run.
void model_append(Model& model, std::string& copy) {
  for (const std::string& name : model.names) {
    auto file = model.files.find(name);
    if (file == model.files.end()) {
      model.console += "  Adding " + name;
      return model.error("Cannot open member file " + name + ": No such file or directory");
    }
    std::string text = dos_read(file->second);
    if (!text.empty() && text.back() != '\n') text.push_back('\n');
    std::size_t count = chunks_of(text).size();
    model.console += "  Adding " + name + "\t" + std::to_string(count) + " lines\n";
    copy += "<KOB>" + name + ":\t" + std::to_string(count) + " lines\n" + text;
  }
}

Model run_model(char command, const std::vector<std::string>& names,
                const std::map<std::string, std::string>& before) {
  Model model{command, names, before, {}, 0, false};
  switch (command) {
    case 'A':
      model.console = "eXplode archive\n\n";
      break;
    case 'E':
      model.console = "Extract member(s)\n\n";
      break;
    case 'L':
      model.console = "List contents\n\n";
      break;
    case 'D':
      model.console = "Deleting member(s)\n\n";
      break;
    case 'U':
      model.console = "Appending to archive\n\n";
      break;
    default:
      break;
  }
  auto archive = before.find(std::string(archive_file));
  bool rewriting = command == 'D' || command == 'U';
  if (rewriting && archive == before.end() && before.count(std::string(backup_file)) != 0) {
    // The backup may be the only copy of the archive: nothing is touched.
    model.error(
        "Archive file A.KOB does not exist, but backup file A.BAK does: "
        "rename the backup file to the archive name, or remove it.");
    return model;
  }
  std::string copy;
  if (rewriting) model.files[std::string(temp_file)] = "";
  if (archive == before.end()) {
    if (rewriting) model.console += "\n\nCreating new archive file.\n";
  } else {
    model_scan(model, dos_read(archive->second), &copy);
  }
  if (!rewriting) return model;
  if (model.stopped) {
    model.files[std::string(temp_file)] = with_crlf(copy);
    return model;
  }
  if (command == 'U') model_append(model, copy);
  if (model.stopped) {
    model.files[std::string(temp_file)] = with_crlf(copy);
    return model;
  }
  model.files.erase(std::string(temp_file));
  model.files.erase(std::string(backup_file));
  if (archive != before.end()) model.files[std::string(backup_file)] = archive->second;
  model.files[std::string(archive_file)] = with_crlf(copy);
  return model;
}

// --- the scratch directory -------------------------------------------------

int scratch_fd() {
  static const int fd = [] {
    std::string work = fuzz::scratch() + "/work";
    if (::mkdir(work.c_str(), 0755) != 0) fuzz::finding("mkdir");
    int opened = ::open(work.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (opened < 0) fuzz::finding("open scratch");
    return opened;
  }();
  return fd;
}

// Every regular file under the scratch directory (one level of directories).
void collect(int dir_fd, const std::string& prefix, std::map<std::string, std::string>& files) {
  int fd = ::openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* listing = ::fdopendir(fd);
  if (listing == nullptr) fuzz::finding("fdopendir");
  while (dirent* entry = ::readdir(listing)) {
    std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat status;
    if (::fstatat(fd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) fuzz::finding("fstatat");
    if (S_ISDIR(status.st_mode)) {
      fuzz::check(prefix.empty() && name == directory, "a directory appeared", name);
      int sub = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      collect(sub, prefix + name + "/", files);
      ::close(sub);
      continue;
    }
    int file = ::openat(fd, name.c_str(), O_RDONLY | O_CLOEXEC);
    files[prefix + name] = fuzz::CapturedOutput::file_text(file);
    ::close(file);
  }
  ::closedir(listing);
}

// Empties the scratch directory, keeping the directory sub (emptied too).
void clean(int dir_fd, bool top) {
  std::map<std::string, std::string> names;
  int fd = ::openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* listing = ::fdopendir(fd);
  while (dirent* entry = ::readdir(listing)) {
    std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (::unlinkat(fd, name.c_str(), 0) == 0) continue;
    int sub = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (sub >= 0) {
      clean(sub, false);
      ::close(sub);
      if (!top || name != directory) ::unlinkat(fd, name.c_str(), AT_REMOVEDIR);
    }
  }
  ::closedir(listing);
  if (top) ::mkdirat(dir_fd, std::string(directory).c_str(), 0755);
}

// Runs KOB with the scratch directory as the current one, capturing standard output.
int run_in_scratch(std::vector<std::string> words, std::string& console) {
  int home = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (home < 0 || ::fchdir(scratch_fd()) != 0) fuzz::finding("fchdir");
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  int status;
  {
    fuzz::CapturedOutput output(1);
    status = kob::run_kob(static_cast<int>(words.size()), argv.data());
    console = output.text();
  }
  if (::fchdir(home) != 0) fuzz::finding("fchdir back");
  ::close(home);
  return status;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::FuzzInput input(data, size);
  unsigned flags = input.byte();
  const char command = "AELVDU"[(flags & 7) % 6];
  std::vector<std::string> names(input.byte() % 4);
  for (std::string& name : names) {
    if (command == 'U')
      name = update_names[input.byte() % std::size(update_names)];
    else
      name = std::string(input.until('\0').substr(0, 40));
  }
  std::string member(input.bytes(input.word() % 2048));
  std::string archive(input.rest());

  clean(scratch_fd(), true);
  std::map<std::string, std::string> before;
  before[std::string(member_file)] = member;
  before[std::string(read_only_file)] = "read-only\r\n";
  if (!(flags & 8)) before[std::string(archive_file)] = archive;
  if (flags & 16) before[std::string(backup_file)] = "old backup\r\n";
  if (flags & 32) before[std::string(temp_file)] = "left over\r\n";
  for (const auto& [path, bytes] : before)
    fuzz::write_whole(path, bytes, path == read_only_file ? 0444 : 0644, scratch_fd());

  std::vector<std::string> words = {"KOB", std::string(1, command), "a.arc"};
  words.insert(words.end(), names.begin(), names.end());
  std::string console;
  int status = run_in_scratch(words, console);

  Model model = run_model(command, names, before);
  // Everything up to the cursor move to row 7 is the banner screen.
  const std::string banner_end = "\x1b[7;1H";
  std::size_t banner = console.find(banner_end);
  fuzz::check(banner != std::string::npos, "no banner screen", console);
  console.erase(0, banner + banner_end.size());
  fuzz::check_equal(console, with_crlf(model.console), "console output differs from the model");
  fuzz::check(status == model.status, "exit status differs from the model", std::to_string(status));

  std::map<std::string, std::string> after;
  collect(scratch_fd(), "", after);
  for (const auto& [path, bytes] : model.files) {
    auto found = after.find(path);
    fuzz::check(found != after.end(), "a file is missing", path);
    fuzz::check_equal(found->second, bytes, ("a file differs from the model: " + path).c_str());
  }
  for (const auto& [path, bytes] : after)
    fuzz::check(model.files.count(path) == 1, "an unexpected file", path);
  return 0;
}
