// shellwrap OUTPUT INPUT...: packs text files into a shell archive.

#include "shellwrap_run.h"

int main(int argc, char** argv) { return shellwrap::run_shellwrap(argc, argv); }
