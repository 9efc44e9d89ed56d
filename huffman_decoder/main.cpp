// tolvex [inputfile [outputfile [password]]]: expands a compressed text file.

#include "tolvex.h"

int main(int argc, char** argv) { return tolvex::run_tolvex(argc, argv); }
