// shellwrap OUTPUT INPUT...: packs text files into a shell archive.

#include "process_setup.h"
#include "shellwrap_run.h"

int main(int argc, char** argv) {
  // First of all: a file opened later must not take a standard stream's
  // number, or console text would be written into it.
  text_streams::open_standard_streams();
  return shellwrap::run_shellwrap(argc, argv);
}
