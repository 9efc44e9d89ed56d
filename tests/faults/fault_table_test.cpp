// Faults of the environment, one table for the three programs: every output
// of every program meets a full device, a read-only file, a missing
// directory, a directory where a file belongs and a file system that fills up
// during the write; inputs are missing, unreadable, directories or fail while
// being read; KOB's rotation meets a busy backup name, a leftover or read-only
// KOB.TMP and an archive on another file system. Each case states the exit
// status, the exact message and what is on disk afterwards. Run as root, a
// case about permission bits runs its program as an unprivileged user (root
// passes by the bits), and the cases that mount a small file system run too.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "kob_harness.h"
#include "program_runner.h"
#include "test_texts.h"

namespace {

namespace fs = std::filesystem;
using kob_test::member;
using test_support::read_file;
using test_support::repeat;
using test_support::with_crlf;
using test_support::write_file;

// --- building inputs -------------------------------------------------------

// A compressed file whose 257 code trees are each the escape symbol alone, so
// that every byte of text follows as 8 literal bits, least significant first.
std::string compressed(const std::string& text) {
  // The header is a zero byte and then the text length as four bytes, highest first: 300 bytes of
  // text give 0, 0, 0, 1, 44. The length counts the bytes of text as passed in, before any line
  // end is widened to CRLF.
  std::string bytes = {0, static_cast<char>(text.size() >> 24),
                       static_cast<char>(text.size() >> 16), static_cast<char>(text.size() >> 8),
                       static_cast<char>(text.size())};
  // One set bit stands for each of the 257 trees. They fill 32 bytes and one bit more, so the
  // text's bits start at bit 1 of the next byte and no literal is byte-aligned in the file.
  std::vector<int> bits(257, 1);
  for (unsigned char c : text)
    for (int k = 0; k < 8; ++k) bits.push_back((c >> k) & 1);
  // Packs the bits with the first one in bit 0 of each byte. The total is 257 + 8n bits, so the
  // last byte carries a single bit and seven zeros of padding: a text of one byte has 265 bits and
  // takes 34 bytes after the header.
  for (std::size_t k = 0; k < bits.size(); k += 8) {
    int byte = 0;
    for (std::size_t n = 0; n < 8 && k + n < bits.size(); ++n) byte |= bits[k + n] << n;
    bytes.push_back(static_cast<char>(byte));
  }
  return bytes;
}

// The archive shellwrap writes for one file of text ending in LF.
std::string shell_archive(const std::string& name, const std::string& text) {
  // Spells the whole archive out byte for byte, so a case can compare files with plain equality.
  // The end-marker line follows the text directly, which is why text has to end in LF. It must not
  // hold a line equal to the marker either, because the copy would switch markers there and this
  // string has no such switch.
  return "# This is a shell archive.  Remove anything before this line, then\r\n"
         "# unpack it by saving it in a file and typing \"sh file\".  (Files\r\n"
         "# unpacked will be owned by you and have default permissions.)\r\n"
         "#\r\n# This archive contains:\r\n#\r\n# " +
         name + "\r\n#\r\n\r\n\r\necho x - " + name + "\r\ncat > \"" + name + "\" << '//E*O*F " +
         name + "//'\r\n" + with_crlf(text) + "//E*O*F " + name + "//\r\n";
}

// Archives are built here by joining members end to end, and the cases rely on that: an update is
// expected to give exactly old_archive + new_member.
const std::string old_archive = member("a.txt", {"alpha"}) + member("b.txt", {"beta", "gamma"});
const std::string new_member = member("m.txt", {"new"});
// Far larger than the 64k file systems of the cases, so a copy of it cannot fit whichever way the
// writes are split.
const std::string big_text = repeat(std::string(98, 'x') + "\n", 6000);  // 594 000 bytes
// With CRLF line ends this is 600 000 bytes and a header line. One copy fits on a file system of
// 1m (1 048 576 bytes) and two do not, which is what ExtractFillsTheDisk needs.
const std::string big_member =
    member("big.txt", std::vector<std::string>(6000, std::string(98, 'x')));

// --- the scene of one case -------------------------------------------------

// A small tmpfs mounted at a directory; unmounted when it goes away.
class SmallFileSystem {
 public:
  // A failed mount is remembered and not thrown, so the caller can ask mounted() and skip the
  // case. Mounting over a directory that already has files hides them until the unmount.
  SmallFileSystem(const fs::path& where, const std::string& size) : where_(where) {
    fs::create_directories(where);
    std::string options = "size=" + size + ",mode=0755";
    mounted_ = ::mount("tmpfs", where.c_str(), "tmpfs", 0, options.c_str()) == 0;
  }
  // A plain unmount fails while something still uses the file system; the lazy detach then takes
  // it out of the tree at once, so that the mount point does not stay behind in the scratch
  // directory. Nothing is unmounted when the mount did not succeed.
  ~SmallFileSystem() {
    if (mounted_ && ::umount(where_.c_str()) != 0) ::umount2(where_.c_str(), MNT_DETACH);
  }
  // A copy would unmount the same directory a second time, so the type cannot be copied and the
  // scene holds it through unique_ptr.
  SmallFileSystem(const SmallFileSystem&) = delete;
  SmallFileSystem& operator=(const SmallFileSystem&) = delete;
  bool mounted() const { return mounted_; }

 private:
  fs::path where_;
  bool mounted_ = false;
};

// The directories, mounts and threads of one case, built anew for each test. The order of the
// fields matters: they are destroyed from last to first, so the mounts go before scratch, and cwd
// and other can be built from scratch because it is initialised before them.
struct Scene {
  test_support::ScratchDirectory scratch;
  fs::path cwd;    // where the program runs: scratch/work, or a small file system there
  fs::path other;  // scratch/other: files kept off the small file system
  std::vector<std::unique_ptr<SmallFileSystem>> mounts;
  std::vector<std::thread> feeders;  // writers of FIFOs, joined before the files go
  bool unprivileged = false;  // the program runs as the unprivileged user, who owns the scene

  Scene() : cwd(scratch / "work"), other(scratch / "other") {
    fs::create_directory(cwd);
    fs::create_directory(other);
  }
  // The body runs before any field is destroyed, so the feeders end while the FIFO's directory is
  // still there. A std::thread destroyed while still joinable ends the whole test process, so each
  // one has to be joined here.
  ~Scene() {
    for (std::thread& feeder : feeders) feeder.join();
  }
  Scene(const Scene&) = delete;
  Scene& operator=(const Scene&) = delete;

  // A FIFO that gives text to its one reader; the writer end is opened only
  // once the reader is there, and the feeder gives up after a few seconds.
  void put_fifo(const std::string& name, std::string text) {
    fs::path path = cwd / name;
    ::mkfifo(path.c_str(), 0644);
    // The thread outlives this call, so it takes its own copies of path and text; the reader is
    // started later, by the test body.
    feeders.emplace_back([path, text] {
      int fd = -1;
      for (int tries = 0; fd < 0 && tries < 5000; ++tries) {
        // Opening a FIFO for writing with O_NONBLOCK fails while it has no reader, and this makes
        // the loop a wait with a limit: 5000 tries with a pause of 1 ms, so about five seconds. A
        // blocking open would hang the join in ~Scene if the program never opened the FIFO. The
        // descriptor stays non-blocking, so text has to fit in the pipe's buffer in one write.
        fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      if (fd < 0) return;
      if (::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
        // The reader went away; the case fails on what it finds on disk.
      }
      ::close(fd);
    });
  }
  // Mounts a small file system at cwd/relative (cwd itself for ""); false
  // when that is not possible.
  bool mount(const std::string& relative, const std::string& size) {
    // The entry is kept even when the mount failed, which is harmless because its destructor then
    // does nothing. With an empty relative the mount covers cwd itself, so a setup has to mount
    // first and put its files afterwards, or the program would not see them.
    mounts.push_back(
        std::make_unique<SmallFileSystem>(relative.empty() ? cwd : cwd / relative, size));
    return mounts.back()->mounted();
  }
  // The mode is set after the bytes are written, so a file can be filled and then made read-only
  // or unreadable. Setting it explicitly also makes the result independent of the umask.
  void put(const std::string& name, const std::string& bytes, fs::perms mode = fs::perms(0644)) {
    write_file(cwd / name, bytes);
    fs::permissions(cwd / name, mode);
  }
  std::string at(const std::string& name) const { return read_file(cwd / name); }
  // Looks at the name itself and does not follow a link, so a dangling link counts as existing.
  bool exists(const std::string& name) const { return fs::exists(fs::symlink_status(cwd / name)); }
  std::string other_path(const std::string& name) const { return (other / name).string(); }

  // Hands the scene over to the unprivileged user: a copy of program inside it (the
  // build tree may lie where that user cannot reach) and every file and
  // directory of it owned by that user. Returns the path of the copy.
  std::string hand_over(const std::string& program) {
    // The copy is made before the tree is walked, so the program and its bin directory are among
    // the entries that change owner. This has to run after the case's setup, since files put later
    // would keep the old owner.
    fs::path copy = scratch / "bin" / fs::path(program).filename();
    fs::create_directory(copy.parent_path());
    fs::copy_file(program, copy);
    // The recursive iterator does not yield its starting directory, so that one is added by hand;
    // the user needs it to reach and change anything below.
    std::vector<fs::path> entries = {scratch.path()};
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(scratch.path()))
      entries.push_back(entry.path());
    // lchown changes a link itself and not its target, so a link out of the scene cannot hand over
    // a file elsewhere. A failure is recorded against the test and the loop goes on.
    for (const fs::path& entry : entries)
      if (::lchown(entry.c_str(), test_support::unprivileged_user,
                   test_support::unprivileged_group) != 0)
        ADD_FAILURE() << "cannot hand " << entry << " over to user "
                      << test_support::unprivileged_user;
    return copy.string();
  }
};

// Which stream of the program is put on /dev/full, a device that opens normally and refuses every
// write with "No space left on device".
enum class Redirect { none, stdout_full, stderr_full };

// One row of the table. The test calls setup first, then args, runs the program and calls check
// last, while the scene still exists. The fields are filled by position in the lists below, so a
// new field in the middle shifts every row.
struct FaultCase {
  std::string name;
  std::string program;  // path of the program
  // Prepares the scene; returns a reason to skip, or "" to run.
  std::function<std::string(Scene&)> setup;
  // A function and not a plain list, because some arguments hold a scratch path that is known only
  // once the scene exists.
  std::function<std::vector<std::string>(const Scene&)> args;
  Redirect redirect;
  int status;
  // The text {other} in it stands for the path of scene.other and is replaced just before the
  // comparison.
  std::string message;  // standard error (shellwrap, tolvex) or the console after the banner (KOB)
  std::function<void(const Scene&)> check;  // what is on disk afterwards
};

// gtest shows a case by its name.
void PrintTo(const FaultCase& c, std::ostream* out) { *out << c.name; }

// The paths come from macros set by the build. The test body also compares a case's program with
// kob to decide which stream carries the message.
const std::string shellwrap = SHELLWRAP_PROGRAM;
const std::string kob = KOB_PROGRAM;
const std::string tolvex = TOLVEX_PROGRAM;

// For arguments that do not depend on the scene. The list is captured by value, so the row owns it
// after this call has returned.
std::function<std::vector<std::string>(const Scene&)> fixed(std::vector<std::string> args) {
  return [args](const Scene&) { return args; };
}

// Returns the setup's result: the reason to skip, or "" once the file system is mounted. Being
// root is not always enough, for example in a container without the right to mount, hence the
// second reason. Callers put files on the mount only when the reason is empty.
std::string needs_root_mount(Scene& scene, const std::string& where, const std::string& size) {
  if (::geteuid() != 0) return "mounting a small tmpfs needs root";
  if (!scene.mount(where, size)) return "tmpfs could not be mounted here";
  return "";
}

// A file with no read bits is still read by root, so as root the program
// runs as the unprivileged user who owns the scene: the bits then refuse it
// the file as they refuse any user but root.
std::string needs_unreadable(Scene& scene, const std::string& name) {
  // No one has read permission, not even the owner, so when the tests run as an ordinary user the
  // file is refused without a change of user.
  scene.put(name, "text\r\n", fs::perms::none);
  if (::geteuid() == 0) scene.unprivileged = true;
  return "";
}

// KOB's banner ends by moving the cursor to row 7, column 1; the text after that sequence is what
// the cases state. Without the sequence the whole console is returned, so a missing banner shows
// up in the comparison, and an empty console, as when it went to /dev/full, stays "".
std::string after_banner(const std::string& console) {
  const std::string end = "\x1b[7;1H";
  std::size_t at = console.find(end);
  return at == std::string::npos ? console : console.substr(at + end.size());
}

// --- the table ---------------------------------------------------------------

// clang-format off
std::vector<FaultCase> shellwrap_cases() {
  auto input = [](Scene& s) {
    s.put("in.txt", "a\r\n");
    return std::string();
  };
  // The device full case expects no "a - in.txt" line before the fatal one: the failure of the
  // opening lines has to be noticed before the first input is announced. An archive that cannot be
  // created gives a message without a name or a system reason, unlike one that cannot be written.
  return {
      {"ArchiveOnDevFull", shellwrap, input, fixed({"/dev/full", "in.txt"}), Redirect::none, 33,
       "FATAL ERROR: output: cant write /dev/full: No space left on device\r\n",
       [](const Scene& s) { EXPECT_EQ(s.at("in.txt"), "a\r\n"); }},
      {"ReadOnlyArchive", shellwrap,
       [](Scene& s) {
         s.put("in.txt", "a\r\n");
         s.put("out.shar", "keep\r\n", fs::perms(0444));
         return std::string();
       },
       fixed({"out.shar", "in.txt"}), Redirect::none, 33, "FATAL ERROR: output: cant create\r\n",
       [](const Scene& s) {
         EXPECT_EQ(s.at("out.shar"), "keep\r\n");
         // The mode is checked too, so a program that made the file writable and then gave up
         // would fail here.
         EXPECT_EQ(fs::status(s.cwd / "out.shar").permissions() & fs::perms::all, fs::perms(0444));
       }},
      {"ArchiveInMissingDirectory", shellwrap, input, fixed({"nodir/out.shar", "in.txt"}), Redirect::none, 33,
       "FATAL ERROR: output: cant create\r\n", [](const Scene& s) { EXPECT_FALSE(s.exists("nodir")); }},
      {"ArchiveNameIsDirectory", shellwrap,
       [](Scene& s) {
         s.put("in.txt", "a\r\n");
         fs::create_directory(s.cwd / "out.shar");
         return std::string();
       },
       fixed({"out.shar", "in.txt"}), Redirect::none, 33, "FATAL ERROR: output: cant create\r\n",
       [](const Scene& s) { EXPECT_TRUE(fs::is_empty(s.cwd / "out.shar")); }},
      {"ArchiveFillsTheDisk", shellwrap,
       [](Scene& s) {
         // The input lies off the small file system, so that the 64k are there for the archive
         // alone.
         write_file(s.other / "big.txt", big_text);
         return needs_root_mount(s, "small", "64k");
       },
       [](const Scene& s) { return std::vector<std::string>{"small/out.shar", s.other_path("big.txt")}; },
       Redirect::none, 33, "a - {other}/big.txt\r\nFATAL ERROR: output: cant write small/out.shar: No space left on device\r\n",
       [](const Scene& s) {
         // How much fits depends on page rounding and on the size of the writes, so the size is
         // only bounded. The first 36 characters show that what was written before the error
         // stayed in the file.
         std::string written = s.at("small/out.shar");
         EXPECT_GT(written.size(), 0u);
         EXPECT_LE(written.size(), 64u * 1024);
         EXPECT_EQ(written.substr(0, 36), "# This is a shell archive.  Remove a");
       }},
      {"MissingInput", shellwrap, input, fixed({"out.shar", "in.txt", "gone.txt"}), Redirect::none, 33,
       "a - in.txt\r\nFATAL ERROR: input: cant open\r\n",
       [](const Scene& s) {
         // The list of contents names gone.txt although it cannot be opened, since the list is
         // written before the inputs are. The section of in.txt is complete, and no progress line
         // is expected for the missing file.
         std::string archive = s.at("out.shar");
         EXPECT_NE(archive.find("# in.txt\r\n# gone.txt\r\n#\r\n"), std::string::npos);
         EXPECT_TRUE(archive.ends_with("a\r\n//E*O*F in.txt//\r\n"));
       }},
      {"DanglingLinkInput", shellwrap,
       [](Scene& s) {
         // The archive is expected to stop after the list of contents: the failed open comes
         // before anything of the file's own section.
         fs::create_symlink("vanished.txt", s.cwd / "link.txt");
         return std::string();
       },
       fixed({"out.shar", "link.txt"}), Redirect::none, 33, "FATAL ERROR: input: cant open\r\n",
       [](const Scene& s) { EXPECT_TRUE(s.at("out.shar").ends_with("# link.txt\r\n#\r\n")); }},
      // A file read once: what the FIFO gives is packed.
      {"InputIsFifo", shellwrap,
       [](Scene& s) {
         // The feeder writes once and closes, so a program that read the file twice, or opened it
         // once just to look, would not get the text again.
         s.put_fifo("fifo", "a\r\n");
         return std::string();
       },
       fixed({"out.shar", "fifo"}), Redirect::none, 0, "a - fifo\r\n",
       [](const Scene& s) { EXPECT_EQ(s.at("out.shar"), shell_archive("fifo", "a\n")); }},
      {"InputIsDirectory", shellwrap,
       [](Scene& s) {
         // On Linux a directory can be opened for reading and fails only when read, so "cant open"
         // requires a refusal before the first read and before the progress line.
         fs::create_directory(s.cwd / "dir");
         return std::string();
       },
       fixed({"out.shar", "dir"}), Redirect::none, 33, "FATAL ERROR: input: cant open\r\n",
       [](const Scene& s) { EXPECT_TRUE(s.at("out.shar").ends_with("# dir\r\n#\r\n")); }},
      {"UnreadableInput", shellwrap, [](Scene& s) { return needs_unreadable(s, "secret.txt"); },
       fixed({"out.shar", "secret.txt"}), Redirect::none, 33, "FATAL ERROR: input: cant open\r\n",
       [](const Scene&) {}},
      // Reading a process's memory from offset 0 fails with EIO: a read error.
      {"InputReadError", shellwrap, [](Scene&) { return std::string(); }, fixed({"out.shar", "/proc/self/mem"}),
       Redirect::none, 33, "a - /proc/self/mem\r\nFATAL ERROR: input: cant read /proc/self/mem: Input/output error\r\n",
       [](const Scene& s) { EXPECT_TRUE(s.at("out.shar").ends_with("<< '//E*O*F /proc/self/mem//'\r\n")); }},
      {"ProgressOnDevFull", shellwrap, input, fixed({"out.shar", "in.txt"}), Redirect::stderr_full, 0, "",
       [](const Scene& s) { EXPECT_EQ(s.at("out.shar"), shell_archive("in.txt", "a\n")); }},
  };
}
// clang-format on

// clang-format off
std::vector<FaultCase> kob_cases() {
  // The command line says "arc" and the file is ARC.KOB: KOB puts the name in upper case and adds
  // the extension, and the names on disk have to match that.
  auto archive = [](Scene& s) {
    s.put("ARC.KOB", old_archive);
    s.put("m.txt", "new\r\n");
    return std::string();
  };
  // For runs that must stop before the rotation: the archive has its old bytes and no backup has
  // appeared. KOB.TMP is left out because the cases differ on it.
  auto unchanged = [](const Scene& s) {
    EXPECT_EQ(s.at("ARC.KOB"), old_archive);
    EXPECT_FALSE(s.exists("ARC.BAK"));
  };
  // The state after a finished update: the new archive in place, the old one under the backup name
  // and the temporary file gone.
  auto rotated = [](const Scene& s) {
    EXPECT_EQ(s.at("ARC.KOB"), old_archive + new_member);
    EXPECT_EQ(s.at("ARC.BAK"), old_archive);
    EXPECT_FALSE(s.exists("KOB.TMP"));
  };
  const std::string u_title = "Appending to archive\r\n\r\n";
  // The line count follows once the member file has been read. When opening or reading that file
  // fails, the expected text therefore has ERROR directly after the name, with no tab or line end
  // between.
  const std::string adding = "  Adding m.txt\t1 lines\r\n";
  // With the console on /dev/full no text can be captured, so the message is "". The update is
  // still expected to finish its rotation; the lost console shows in the status 255 alone.
  return {
      {"ListingOnDevFull", kob, archive, fixed({"l", "arc"}), Redirect::stdout_full, 255, "", unchanged},
      {"UpdateConsoleOnDevFull", kob, archive, fixed({"u", "arc", "m.txt"}), Redirect::stdout_full, 255, "",
       rotated},
      {"ExtractOverReadOnlyFile", kob,
       [](Scene& s) {
         s.put("ARC.KOB", member("ro.txt", {"new"}));
         s.put("ro.txt", "keep\r\n", fs::perms(0444));
         return std::string();
       },
       fixed({"e", "arc", "ro"}), Redirect::none, 255,
       "Extract member(s)\r\n\r\nExtracting ro.txt:\t1 lines\r\nERROR: Output failure in copying data.",
       [](const Scene& s) { EXPECT_EQ(s.at("ro.txt"), "keep\r\n"); }},
      {"ExtractIntoMissingDirectory", kob,
       [](Scene& s) {
         s.put("ARC.KOB", member("nodir/f.txt", {"text"}));
         return std::string();
       },
       fixed({"a", "arc"}), Redirect::none, 255,
       "eXplode archive\r\n\r\nExtracting nodir/f.txt:\t1 lines\r\nERROR: Output failure in copying data.",
       [](const Scene& s) { EXPECT_FALSE(s.exists("nodir")); }},
      {"ExtractOntoDirectory", kob,
       [](Scene& s) {
         // The second member shows that a refused name does not end the run: after.txt is still
         // extracted, and the status is 255 all the same.
         s.put("ARC.KOB", member("d", {"text"}) + member("after.txt", {"x"}));
         fs::create_directory(s.cwd / "d");
         return std::string();
       },
       fixed({"a", "arc"}), Redirect::none, 255,
       "eXplode archive\r\n\r\nERROR: Member name is not a regular file, not extracted: d:\t1 lines\r\n"
       "Extracting after.txt:\t1 lines\r\n",
       [](const Scene& s) {
         EXPECT_TRUE(fs::is_empty(s.cwd / "d"));
         EXPECT_EQ(s.at("after.txt"), "x\r\n");
       }},
      {"ExtractFillsTheDisk", kob,
       [](Scene& s) {
         // The mount covers the current directory, so the archive is put there only afterwards. It
         // takes about 600 000 of the 1 048 576 bytes, and the extracted copy would need as much
         // again.
         std::string reason = needs_root_mount(s, "", "1m");
         if (reason.empty()) s.put("ARC.KOB", big_member);
         return reason;
       },
       fixed({"a", "arc"}), Redirect::none, 255,
       "eXplode archive\r\n\r\nExtracting big.txt:\t6000 lines\r\nERROR: Output failure in copying data.",
       [](const Scene& s) {
         // The archive stays whole; the member file keeps what fitted.
         EXPECT_EQ(s.at("ARC.KOB"), big_member);
         // Skips the member's header line to get the text alone. The file on disk has to be
         // shorter than that and equal to its beginning, so a gap or reordered block would fail as
         // well as a wrong length.
         std::string part = s.at("big.txt");
         std::string text = big_member.substr(big_member.find("\r\n") + 2);
         EXPECT_LT(part.size(), text.size());
         EXPECT_EQ(part, text.substr(0, part.size()));
       }},
      // A member is written only under the current directory, so never to a device.
      {"ExtractToDeviceRefused", kob,
       [](Scene& s) {
         s.put("ARC.KOB", member("/dev/full", {"text"}) + member("after.txt", {"x"}));
         return std::string();
       },
       fixed({"a", "arc"}), Redirect::none, 255,
       "eXplode archive\r\n\r\nERROR: Unsafe member name, not extracted: /dev/full:\t1 lines\r\n"
       "Extracting after.txt:\t1 lines\r\n",
       [](const Scene& s) { EXPECT_EQ(s.at("after.txt"), "x\r\n"); }},
      {"TemporaryFileLinkedToDevFull", kob,
       [](Scene& s) {
         s.put("ARC.KOB", old_archive);
         // Following the link would send the new archive to a device. The link itself has to be
         // refused, and the check wants it still there and not replaced.
         fs::create_symlink("/dev/full", s.cwd / "KOB.TMP");
         return std::string();
       },
       fixed({"d", "arc", "a"}), Redirect::none, 255,
       "Deleting member(s)\r\n\r\nERROR: Cannot create temporary file KOB.TMP: Is a symbolic link",
       [unchanged](const Scene& s) {
         unchanged(s);
         EXPECT_TRUE(fs::is_symlink(s.cwd / "KOB.TMP"));
       }},
      {"ReadOnlyTemporaryFile", kob,
       [](Scene& s) {
         s.put("ARC.KOB", old_archive);
         s.put("m.txt", "new\r\n");
         // The leftover cannot be overwritten, and the check wants its bytes kept: KOB stops
         // before the rotation and does not remove the file to make room.
         s.put("KOB.TMP", "left\r\n", fs::perms(0444));
         return std::string();
       },
       fixed({"u", "arc", "m.txt"}), Redirect::none, 255, u_title + "ERROR: Cannot create temporary file KOB.TMP: Permission denied",
       [unchanged](const Scene& s) {
         unchanged(s);
         EXPECT_EQ(s.at("KOB.TMP"), "left\r\n");
       }},
      {"TemporaryFileIsDirectory", kob,
       [](Scene& s) {
         s.put("ARC.KOB", old_archive);
         fs::create_directory(s.cwd / "KOB.TMP");
         return std::string();
       },
       fixed({"d", "arc", "a"}), Redirect::none, 255,
       "Deleting member(s)\r\n\r\nERROR: Cannot create temporary file KOB.TMP: Not a regular file",
       [unchanged](const Scene& s) {
         unchanged(s);
         EXPECT_TRUE(fs::is_directory(s.cwd / "KOB.TMP"));
       }},
      {"LeftoverTemporaryFile", kob,
       [](Scene& s) {
         s.put("ARC.KOB", old_archive);
         s.put("m.txt", "new\r\n");
         // The leftover looks like a member of an archive. If KOB added to the file instead of
         // starting it afresh, these lines would end up in ARC.KOB and the comparison in rotated
         // would fail.
         s.put("KOB.TMP", "<KOB>stale:\t1 lines\r\nleft over by a run that stopped\r\n");
         return std::string();
       },
       fixed({"u", "arc", "m.txt"}), Redirect::none, 0, u_title + adding, rotated},
      {"BackupNameIsDirectory", kob,
       [](Scene& s) {
         s.put("ARC.KOB", old_archive);
         s.put("m.txt", "new\r\n");
         // The "Adding" line comes before the error, so the backup name is tried only after the
         // new archive has been built in KOB.TMP. The old archive must still be in its place at
         // that point.
         fs::create_directory(s.cwd / "ARC.BAK");
         return std::string();
       },
       fixed({"u", "arc", "m.txt"}), Redirect::none, 255,
       u_title + adding + "ERROR: Cannot remove backup file ARC.BAK: Is a directory",
       [](const Scene& s) {
         EXPECT_EQ(s.at("ARC.KOB"), old_archive);
         EXPECT_TRUE(fs::is_directory(s.cwd / "ARC.BAK"));
       }},
      {"ArchiveOnAnotherFileSystem", kob,
       [](Scene& s) {
         // A rename cannot cross file systems, and KOB.TMP is made in the current directory while
         // the archive lies on the mount. The directory is in upper case because the argument
         // "other/arc" becomes OTHER/ARC.KOB.
         std::string reason = needs_root_mount(s, "OTHER", "1m");
         if (reason.empty()) {
           s.put("OTHER/ARC.KOB", old_archive);
           s.put("OTHER/ARC.BAK", "old backup\r\n");
           s.put("m.txt", "new\r\n");
         }
         return reason;
       },
       fixed({"u", "other/arc", "m.txt"}), Redirect::none, 255,
       u_title + adding + "ERROR: Archive file OTHER/ARC.KOB is on another drive than KOB.TMP",
       [](const Scene& s) {
         // The old backup has to survive too, so the test for another drive must come before the
         // backup is removed.
         EXPECT_EQ(s.at("OTHER/ARC.KOB"), old_archive);
         EXPECT_EQ(s.at("OTHER/ARC.BAK"), "old backup\r\n");
       }},
      {"UpdateFillsTheDisk", kob,
       [](Scene& s) {
         write_file(s.other / "big.txt", big_text);
         // The small archive fits in the 64k and the member file lies elsewhere, so it is the
         // growing KOB.TMP that meets the full disk.
         std::string reason = needs_root_mount(s, "", "64k");
         if (reason.empty()) s.put("ARC.KOB", old_archive);
         return reason;
       },
       [](const Scene& s) { return std::vector<std::string>{"u", "arc", s.other_path("big.txt")}; },
       Redirect::none, 255, u_title + "  Adding {other}/big.txt\t6000 lines\r\nERROR: Output failure while appending.",
       [unchanged](const Scene& s) {
         unchanged(s);
         EXPECT_TRUE(s.exists("KOB.TMP")) << "the temporary file keeps what was written";
       }},
      {"DeleteArchiveReadError", kob,
       [](Scene& s) {
         // A link is accepted as the archive, unlike one named KOB.TMP; the open succeeds and the
         // first read fails.
         fs::create_symlink("/proc/self/mem", s.cwd / "ARC.KOB");
         return std::string();
       },
       fixed({"d", "arc", "a"}), Redirect::none, 255,
       "Deleting member(s)\r\n\r\nERROR: Input failure in reading archive ARC.KOB: Input/output error",
       [](const Scene& s) {
         EXPECT_TRUE(fs::is_symlink(s.cwd / "ARC.KOB"));
         EXPECT_FALSE(s.exists("ARC.BAK"));
       }},
      {"ListArchiveIsDirectory", kob,
       [](Scene& s) {
         fs::create_directory(s.cwd / "ARC.KOB");
         return std::string();
       },
       fixed({"l", "arc"}), Redirect::none, 255, "List contents\r\n\r\nERROR: Cannot open archive file ARC.KOB: Is a directory",
       [](const Scene& s) { EXPECT_TRUE(fs::is_directory(s.cwd / "ARC.KOB")); }},
      // Reading a process's memory from offset 0 fails with EIO: a read error.
      {"MemberFileReadError", kob, archive, fixed({"u", "arc", "/proc/self/mem"}), Redirect::none, 255,
       u_title + "  Adding /proc/self/memERROR: Input failure in reading member file /proc/self/mem: Input/output error",
       unchanged},
      {"ReadOnlyBackupFile", kob,
       [](Scene& s) {
         s.put("ARC.KOB", old_archive);
         s.put("m.txt", "new\r\n");
         // Removing a file takes write permission on its directory and not on the file, so the
         // refusal expected here has to come from KOB looking at the mode itself.
         s.put("ARC.BAK", "old backup\r\n", fs::perms(0444));
         return std::string();
       },
       fixed({"u", "arc", "m.txt"}), Redirect::none, 255,
       u_title + adding + "ERROR: Cannot remove backup file ARC.BAK: Permission denied",
       [](const Scene& s) {
         EXPECT_EQ(s.at("ARC.KOB"), old_archive);
         EXPECT_EQ(s.at("ARC.BAK"), "old backup\r\n");
       }},
      {"UnreadableArchive", kob, [](Scene& s) { return needs_unreadable(s, "ARC.KOB"); }, fixed({"l", "arc"}),
       Redirect::none, 255, "List contents\r\n\r\nERROR: Cannot open archive file ARC.KOB: Permission denied",
       [](const Scene&) {}},
      {"MemberFileIsDirectory", kob,
       [](Scene& s) {
         s.put("ARC.KOB", old_archive);
         fs::create_directory(s.cwd / "d");
         return std::string();
       },
       fixed({"u", "arc", "d"}), Redirect::none, 255, u_title + "  Adding dERROR: Cannot open member file d: Is a directory",
       [](const Scene& s) {
         EXPECT_EQ(s.at("ARC.KOB"), old_archive);
         EXPECT_FALSE(s.exists("ARC.BAK"));
       }},
      {"UnreadableMemberFile", kob,
       [](Scene& s) {
         s.put("ARC.KOB", old_archive);
         // When the scene is handed over, the archive goes to the unprivileged user as well, so
         // the member file is the one thing that user cannot read.
         return needs_unreadable(s, "secret.txt");
       },
       fixed({"u", "arc", "secret.txt"}), Redirect::none, 255,
       u_title + "  Adding secret.txtERROR: Cannot open member file secret.txt: Permission denied",
       [](const Scene& s) {
         EXPECT_EQ(s.at("ARC.KOB"), old_archive);
         EXPECT_FALSE(s.exists("ARC.BAK"));
       }},
  };
}
// clang-format on

// clang-format off
std::vector<FaultCase> tolvex_cases() {
  // The compressed input holds LF line ends and the program writes CRLF, so the two strings differ
  // by one byte per line.
  const std::string text = "line one\nline two\n";
  const std::string decoded = "line one\r\nline two\r\n";
  auto input = [text](Scene& s) {
    s.put("in.bin", compressed(text));
    return std::string();
  };
  // The status is 256 less the number in the message, as a negative exit value shows in one byte:
  // Error 8 gives 248, Error 6 gives 250. A failing read of the input is expected as Error 4, the
  // unexpected end of file, and so as 252. Without a second argument the text goes to standard
  // output.
  return {
      {"OutputOnDevFull", tolvex, input, fixed({"in.bin", "/dev/full"}), Redirect::none, 248,
       "Cannot write output file /dev/full: No space left on device (Error 8)\r\n", [](const Scene&) {}},
      {"StandardOutputOnDevFull", tolvex, input, fixed({"in.bin"}), Redirect::stdout_full, 248,
       "Cannot write output file (standard output): No space left on device (Error 8)\r\n", [](const Scene&) {}},
      {"ReadOnlyOutput", tolvex,
       [text](Scene& s) {
         s.put("in.bin", compressed(text));
         s.put("out.txt", "keep\r\n", fs::perms(0444));
         return std::string();
       },
       fixed({"in.bin", "out.txt"}), Redirect::none, 250,
       "Cannot open output file out.txt: Permission denied (Error 6)\r\n",
       [](const Scene& s) { EXPECT_EQ(s.at("out.txt"), "keep\r\n"); }},
      {"OutputInMissingDirectory", tolvex, input, fixed({"in.bin", "nodir/out.txt"}), Redirect::none, 250,
       "Cannot open output file nodir/out.txt: No such file or directory (Error 6)\r\n",
       [](const Scene& s) { EXPECT_FALSE(s.exists("nodir")); }},
      {"OutputIsDirectory", tolvex,
       [text](Scene& s) {
         s.put("in.bin", compressed(text));
         fs::create_directory(s.cwd / "out.txt");
         return std::string();
       },
       fixed({"in.bin", "out.txt"}), Redirect::none, 250,
       "Cannot open output file out.txt: Is a directory (Error 6)\r\n",
       [](const Scene& s) { EXPECT_TRUE(fs::is_empty(s.cwd / "out.txt")); }},
      {"OutputFillsTheDisk", tolvex,
       [](Scene& s) {
         // Literal coding does not shrink the text: 594 000 bytes become 594 038, so the file is
         // kept off the 64k file system that the output has to fill.
         write_file(s.other / "big.bin", compressed(big_text));
         return needs_root_mount(s, "small", "64k");
       },
       [](const Scene& s) { return std::vector<std::string>{s.other_path("big.bin"), "small/out.txt"}; },
       Redirect::none, 248, "Cannot write output file small/out.txt: No space left on device (Error 8)\r\n",
       [](const Scene& s) {
         // What fitted is the start of the text.
         std::string part = s.at("small/out.txt");
         EXPECT_GT(part.size(), 0u);
         EXPECT_LE(part.size(), 64u * 1024);
         // The expected text has CRLF, unlike big_text, and is cut to the length that fitted.
         EXPECT_EQ(part, repeat(std::string(98, 'x') + "\r\n", 6000).substr(0, part.size()));
       }},
      {"MissingInput", tolvex, [](Scene&) { return std::string(); }, fixed({"gone.bin", "out.txt"}), Redirect::none,
       251, "Cannot open input file gone.bin: No such file or directory (Error 5)\r\n",
       // The output is created before the input is opened.
       [](const Scene& s) { EXPECT_EQ(s.at("out.txt"), ""); }},
      {"InputIsDirectory", tolvex,
       [](Scene& s) {
         // An input that cannot be opened still leaves an empty out.txt, because the output is
         // created first.
         fs::create_directory(s.cwd / "in.bin");
         return std::string();
       },
       fixed({"in.bin", "out.txt"}), Redirect::none, 251,
       "Cannot open input file in.bin: Is a directory (Error 5)\r\n",
       [](const Scene& s) { EXPECT_EQ(s.at("out.txt"), ""); }},
      {"UnreadableInput", tolvex, [](Scene& s) { return needs_unreadable(s, "in.bin"); },
       fixed({"in.bin", "out.txt"}), Redirect::none, 251,
       "Cannot open input file in.bin: Permission denied (Error 5)\r\n", [](const Scene&) {}},
      {"InputReadError", tolvex, [](Scene&) { return std::string(); }, fixed({"/proc/self/mem", "out.txt"}),
       Redirect::none, 252, "Encountered EOF unexpectedly (Error 4)\r\n",
       [](const Scene& s) { EXPECT_EQ(s.at("out.txt"), ""); }},
      {"MessageOnDevFull", tolvex, [](Scene&) { return std::string(); }, fixed({"gone.bin", "out.txt"}),
       Redirect::stderr_full, 251, "", [](const Scene&) {}},
      {"DecodedTextOnDevFullStderr", tolvex, input, fixed({"in.bin", "out.txt"}), Redirect::stderr_full, 0, "",
       [decoded](const Scene& s) { EXPECT_EQ(s.at("out.txt"), decoded); }},
  };
}
// clang-format on

// --- running a case ----------------------------------------------------------

class FaultTable : public testing::TestWithParam<FaultCase> {};

// Runs one row: it builds the scene, starts the program in one of three ways, then compares
// status, message and disk. The checks are EXPECT, so one run reports each part that differs.
TEST_P(FaultTable, StatusMessageAndDisk) {
  const FaultCase& c = GetParam();
  Scene scene;
  std::string reason = c.setup(scene);
  // Skipping leaves the function, and the scene's destructor still cleans up what the setup had
  // made.
  if (!reason.empty()) GTEST_SKIP() << reason;
  std::vector<std::string> args = c.args(scene);
  test_support::RunOptions options;
  options.directory = scene.cwd;
  options.no_input = true;
  test_support::RunResult result;
  // This branch comes first and does not look at redirect, so a row cannot ask for both the
  // unprivileged user and a full device.
  if (scene.unprivileged) {
    // The helper gives the command that changes the user; the program's copy and its arguments
    // follow as further words. run_program takes the command apart from its arguments, so the
    // first word is split off again.
    std::vector<std::string> words = test_support::as_unprivileged_user();
    words.push_back(scene.hand_over(c.program));
    words.insert(words.end(), args.begin(), args.end());
    std::string runner = words.front();
    words.erase(words.begin());
    result = test_support::run_program(runner, words, options);
  } else if (c.redirect == Redirect::none) {
    result = test_support::run_program(c.program, args, options);
  } else {
    // sh puts the stream on /dev/full, then becomes the program.
    std::string redirect = c.redirect == Redirect::stdout_full ? "1>/dev/full" : "2>/dev/full";
    // With sh -c the word after the script becomes $0 and the others "$@", so names with spaces or
    // quotes pass unchanged. exec replaces the shell, so the status is the program's own.
    std::vector<std::string> words = {"-c", "exec \"$0\" \"$@\" " + redirect, c.program};
    words.insert(words.end(), args.begin(), args.end());
    result = test_support::run_program("/bin/sh", words, options);
  }
  // KOB writes its errors to the console, which is standard output; the other two programs use
  // standard error.
  std::string message = c.program == kob ? after_banner(result.out) : result.err;
  std::string expected = c.message;
  // Searches again from the start after each replacement, until none is left; 7 is the length of
  // {other}.
  for (std::size_t at; (at = expected.find("{other}")) != std::string::npos;)
    expected.replace(at, 7, scene.other.string());
  EXPECT_EQ(result.status, c.status) << result.out << result.err;
  EXPECT_EQ(message, expected);
  // Holds for tolvex without an output file too, since that row sends standard output to /dev/full
  // and nothing is captured.
  if (c.program != kob) {
    EXPECT_EQ(result.out, "") << "nothing is written to standard output";
  }
  c.check(scene);
}

// clang-format off
std::vector<FaultCase> all_cases() {
  std::vector<FaultCase> cases;
  auto add = [&cases](const std::string& prefix, std::vector<FaultCase> group) {
    for (FaultCase& c : group) {
      // gtest requires names to be unique within the suite, and names such as InputReadError and
      // MissingInput occur in two groups. The underscore is one of the few characters it allows
      // besides letters and digits.
      c.name = prefix + c.name;
      cases.push_back(std::move(c));
    }
  };
  add("shellwrap_", shellwrap_cases());
  add("KOB_", kob_cases());
  add("tolvex_", tolvex_cases());
  return cases;
}
// clang-format on

INSTANTIATE_TEST_SUITE_P(Faults, FaultTable, testing::ValuesIn(all_cases()),
                         [](const testing::TestParamInfo<FaultCase>& param) {
                           // Gives readable test names, such as
                           // Faults/FaultTable.StatusMessageAndDisk/KOB_ListingOnDevFull, by which
                           // one row can be chosen with a filter.
                           return param.param.name;
                         });

}  // namespace
