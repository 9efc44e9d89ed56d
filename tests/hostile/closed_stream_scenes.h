#pragma once
// The working directories of the runs of every program with a standard stream
// closed: the files each run starts with.

#include <filesystem>
#include <string>

#include "program_runner.h"

namespace closed_streams {

namespace fs = std::filesystem;
using test_support::write_file;

inline const std::string archive =
    "<KOB>a.txt:\t1 lines\r\nalpha\r\n<KOB>b.txt:\t2 lines\r\nbeta\r\ngamma\r\n";

inline void name_files(const fs::path& dir) {
  write_file(dir / "f1", "one\r\ntwo\r\n");
  write_file(dir / "f2", "three\n");
}

inline void kob_files(const fs::path& dir) {
  write_file(dir / "ARC.KOB", archive);
  write_file(dir / "m.txt", "new\n");
}

inline void compressed_file(const fs::path& dir) {
  fs::copy_file(fs::path(DOSTEXT_SOURCE_DIR) / "examples/letter.huf", dir / "in.huf");
}

inline void text_file(const fs::path& dir) {
  fs::copy_file(fs::path(DOSTEXT_SOURCE_DIR) / "examples/text/letter.txt", dir / "in.txt");
}

}  // namespace closed_streams
