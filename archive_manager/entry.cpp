#include "entry.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <optional>
#include <string>

#include "archive_format.h"
#include "extracting.h"
#include "listing.h"
#include "process_setup.h"
#include "rewriting.h"
#include "updating.h"

namespace kob {

namespace {

constexpr char escape = 27;
// Row and column of the "Processing archive" line: centred on the 61 columns
// right of the left margin, never left of column 1.
constexpr int archive_row = 5;
constexpr int centre_width = 61;

void clear_screen() { print(std::string(1, escape) + "[2J"); }

void move_cursor(int row, int column) {
  print(std::string(1, escape) + "[" + std::to_string(row) + ";" + std::to_string(column) + "H");
}

int dispatch() {
  switch (state.command_letter) {
    case 'A':
      extract_members(Selection::every_member);
      break;
    case 'E':
      extract_members(Selection::named_members);
      break;
    case 'L':
      list_members();
      break;
    case 'V':
      view_members();
      break;
    case 'D':
      delete_members();
      break;
    case 'U':
      update_members();
      break;
    default:
      show_usage();
      return failure_status;
  }
  return state.exit_status;
}

// The error exit of a failed allocation, which allocates nothing more: the
// message goes into the console's block, or straight to standard output when
// the console has none.
int report_no_memory(text_streams::TextWriter* console) {
  if (console != nullptr) {
    console->write(message::error_prefix);
    console->write(message::not_enough_memory);
  } else {
    text_streams::write_text_directly(STDOUT_FILENO,
                                      {message::error_prefix, message::not_enough_memory});
  }
  return failure_status;
}

// L and V write their product to the console; the other commands only their
// progress, which may go nowhere.
bool console_is_the_product() { return state.command_letter == 'L' || state.command_letter == 'V'; }

// The console was closed when the program started: what it holds now is a
// stand-in that takes every byte, so a listing written there would be lost
// while the run reported success. Said on standard error, the only stream
// left, in the form of the error exit.
int report_closed_console() {
  text_streams::write_text_directly(
      STDERR_FILENO, {message::error_prefix, message::console_closed, std::strerror(EBADF)});
  return failure_status;
}

}  // namespace

void parse_arguments(int argc, char** argv) {
  state.command_letter = static_cast<char>(upper_ascii(static_cast<unsigned char>(argv[1][0])));
  std::string stem = argv[2];
  stem = stem.substr(0, stem.find('.'));
  for (char& byte : stem) byte = static_cast<char>(upper_ascii(static_cast<unsigned char>(byte)));
  state.archive_name = stem + ".KOB";
  state.backup_name = stem + ".BAK";
  state.member_table.assign(argv + 3, argv + argc);
}

void show_banner() {
  clear_screen();
  move_cursor(2, 22);
  print(message::banner_title);
  move_cursor(3, 29);
  print(message::credit_line);
  int length = static_cast<int>(std::min<std::size_t>(state.archive_name.size(), centre_width));
  move_cursor(archive_row, std::max(1, (centre_width - length) / 2));
  print(message::processing_archive);
  print_escaped(state.archive_name, FinalLineEnd::escaped);
  move_cursor(7, 1);
}

void show_usage() { print(message::usage); }

int run_kob(int argc, char** argv) {
  state.reset();
  std::optional<text_streams::TextWriter> console;
  if (!text_streams::reserve_error_memory()) return report_no_memory(nullptr);
  int status;
  try {
    console.emplace(text_streams::BorrowedDescriptor{STDOUT_FILENO});
    state.console = &*console;
    state.console_is_terminal = ::isatty(STDOUT_FILENO) == 1;
    if (argc < 3) {
      show_usage();
      status = failure_status;
    } else {
      parse_arguments(argc, argv);
      if (console_is_the_product() && text_streams::was_closed_at_start(STDOUT_FILENO)) {
        status = report_closed_console();
      } else {
        show_banner();
        status = dispatch();
      }
    }
  } catch (const ErrorExit& exit) {
    status = exit.status;
  } catch (const std::bad_alloc&) {
    status = report_no_memory(console ? &*console : nullptr);
  }
  // The console is the product of L and V: a lost byte there is a failure.
  if (console && !console->flush()) status = failure_status;
  state.reset();
  return status;
}

}  // namespace kob
