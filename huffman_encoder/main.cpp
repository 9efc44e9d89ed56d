// tolvpack [inputfile [outputfile [password]]]: compresses a text file into
// the order-1 Huffman form that tolvex expands.

#include "front_end.h"

int main(int argc, char** argv) { return tolvpack::run_tolvpack(argc, argv); }
