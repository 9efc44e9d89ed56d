#pragma once
// What the extraction tests of KOB share: the member and console texts, and a
// scene of symbolic links and special files at member names.

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "program_runner.h"

namespace kob_extraction {

namespace fs = std::filesystem;
using test_support::Tree;
using test_support::write_file;

inline const std::string title = "eXplode archive\r\n\r\n";
inline const std::string leaves =
    "ERROR: Member name leads out of the current directory, not extracted: ";
inline const std::string special = "ERROR: Member name is not a regular file, not extracted: ";

inline std::string member(const std::string& name, const std::string& line) {
  return "<KOB>" + name + ":\t1 lines\r\n" + line + "\r\n";
}

// The console after the banner: up to "eXplode archive".
inline std::string after_banner(const std::string& out) {
  std::size_t at = out.find(title);
  return at == std::string::npos ? out : out.substr(at);
}

// scratch/outside holds the file that links lead to; scratch/work is where
// KOB runs, with links of every kind and special files at member names.
class LinkScene {
 public:
  LinkScene() : work_(scratch_ / "work"), outside_(scratch_ / "outside") {
    fs::create_directories(work_ / "sub");
    fs::create_directory(outside_);
    write_file(outside_ / "target", "keep\r\n");
    fs::create_directory_symlink("../outside", work_ / "out");   // directory part out
    fs::create_symlink("../outside/target", work_ / "esc");      // final name out, existing
    fs::create_symlink("../outside/missing", work_ / "dangle");  // final name out, dangling
    fs::create_symlink(work_ / "sub/abs", work_ / "abs");        // absolute, though inside
    fs::create_symlink("../work/sub/round", work_ / "round");    // out and back in
    fs::create_directory_symlink("sub", work_ / "in");           // stays inside
    fs::create_symlink("sub/../sub/made", work_ / "new");        // inside, dangling
    fs::create_symlink("loop", work_ / "loop");                  // resolves to nothing
    fs::create_directory(work_ / "dir");
    EXPECT_EQ(::mkfifo((work_ / "fifo").c_str(), 0644), 0);
    bind_socket(work_ / "sock");
  }
  ~LinkScene() {
    if (socket_ >= 0) ::close(socket_);
  }
  LinkScene(const LinkScene&) = delete;
  LinkScene& operator=(const LinkScene&) = delete;

  const fs::path& work() const { return work_; }
  const fs::path& root() const { return scratch_.path(); }

 private:
  void bind_socket(const fs::path& path) {
    socket_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::string name = path.string();
    ASSERT_LT(name.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, name.c_str(), name.size() + 1);
    ASSERT_EQ(::bind(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  }

  test_support::ScratchDirectory scratch_;
  fs::path work_, outside_;
  int socket_ = -1;
};

}  // namespace kob_extraction
