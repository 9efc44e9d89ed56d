#pragma once
// tolvex: expands a file compressed with order-1 Huffman codes.

namespace tolvex {

// Runs the whole program on argv[1..argc-1] (input file, output file,
// password, all optional) and returns the exit status: 0 when every byte was
// decoded, 256 - code after an error report, 255 after the usage line.
// Messages go to standard error; without file names the standard streams are
// used. Never ends the process itself.
int run_tolvex(int argc, char** argv);

}  // namespace tolvex
