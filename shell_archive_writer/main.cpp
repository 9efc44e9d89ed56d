// shellwrap OUTPUT INPUT...: packs text files into a shell archive.

#include "process_setup.h"
#include "shellwrap_run.h"

int main(int argc, char** argv) {
  // First of all: a file opened later must not take a standard stream's
  // number, or console text would be written into it; a file size limit
  // must show as a failed write, not end the program without a word.
  text_streams::set_up_process();
  return shellwrap::run_shellwrap(argc, argv);
}
