// KOB: keeps text files as members of one DOS text archive.

#include "entry.h"
#include "process_setup.h"

int main(int argc, char** argv) {
  // First of all: a file opened later must not take a standard stream's
  // number, or console text would be written into it.
  text_streams::open_standard_streams();
  return kob::run_kob(argc, argv);
}
