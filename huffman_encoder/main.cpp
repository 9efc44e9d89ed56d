// tolvpack [inputfile [outputfile [password]]]: compresses a text file into
// the order-1 Huffman form that tolvex expands.

#include "front_end.h"
#include "process_setup.h"

int main(int argc, char** argv) {
  // First of all: a file opened later must not take a standard stream's
  // number, or console text would be written into it; a file size limit
  // must show as a failed write, not end the program without a word.
  text_streams::set_up_process();
  tolvpack::remove_temporary_output_on_signals();
  return tolvpack::run_tolvpack(argc, argv);
}
