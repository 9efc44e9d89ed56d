// KOB: keeps text files as members of one DOS text archive.

#include "entry.h"

int main(int argc, char** argv) { return kob::run_kob(argc, argv); }
