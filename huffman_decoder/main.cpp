// tolvex [inputfile [outputfile [password]]]: expands a compressed text file.

#include "process_setup.h"
#include "tolvex.h"

int main(int argc, char** argv) {
  // First of all: a file opened later must not take a standard stream's
  // number, or console text would be written into it.
  text_streams::open_standard_streams();
  return tolvex::run_tolvex(argc, argv);
}
