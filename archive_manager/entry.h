#pragma once
// The program entry: arguments, file names, banner screen and dispatch.

#include <string_view>

namespace kob {

// Sets the command letter, the archive, backup and temporary names and the
// member table from argv[1..argc-1] (at least two arguments).
void parse_arguments(int argc, char** argv);

// Draws the banner screen and leaves the cursor at row 7, column 1.
void show_banner();

// Prints the usage text (seven pieces, each with a leading line end, none after).
void show_usage();

// Runs one command from the command line; returns the exit status (0, or 255
// after the usage text or an error exit). Standard output is flushed and its
// failure turns the status into 255.
int run_kob(int argc, char** argv);

}  // namespace kob
