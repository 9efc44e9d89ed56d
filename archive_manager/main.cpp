// KOB: keeps text files as members of one DOS text archive.

#include "entry.h"
#include "process_setup.h"

int main(int argc, char** argv) {
  // First of all: a file opened later must not take a standard stream's
  // number, or console text would be written into it; a file size limit
  // must show as a failed write, not end the program without a word.
  text_streams::set_up_process();
  return kob::run_kob(argc, argv);
}
