#pragma once
// What every program does before anything else: standard streams that are
// open, signals that leave write failures to the program, and a little memory
// kept aside for the report of a failed allocation.

#include <signal.h>

#include <initializer_list>
#include <string_view>

namespace text_streams {

// The start of every program's main, before anything else:
// open_standard_streams(), then SIGXFSZ ignored, so that a write beyond the
// file size limit (ulimit -f) fails with EFBIG and the program reports it with
// its own message and status instead of dying without a word.
void set_up_process();

// Opens /dev/null at each of descriptors 0, 1 and 2 that is closed, so that no
// file the program opens later takes a standard stream's number and receives
// its console text. Where /dev/null cannot be opened, the number is taken all
// the same, by a descriptor on which every read and write fails as on a
// closed one. Remembers which of them were closed.
void open_standard_streams();

// True when descriptor fd (0, 1 or 2) was closed when open_standard_streams
// ran: what it holds now is a stand-in, and a product written there would be
// lost, so writing it is a failure (EBADF), not a success.
bool was_closed_at_start(int fd);

// True when opening path would reach the stand-in of a standard descriptor
// that was closed at start (/dev/stdout, /dev/fd/1, /proc/self/fd/1 and the
// like), rather than a file of the caller's: with descriptor 1 closed,
// /dev/null named as itself is written as ever, /dev/stdout is a failure.
// Closes that descriptor for a moment to tell the two apart, so it is called
// before any thread is started.
bool reaches_closed_standard_stream(const char* path);

// The signals whose default action ends the program and that it can catch:
// SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2,
// SIGVTALRM, SIGPOLL, SIGPWR and the real-time signals (SIGXFSZ is ignored by
// set_up_process). A program that must undo something before it ends (a
// temporary file) catches these.
sigset_t ending_signals();

// Installs handler for each of ending_signals(), running with all of them
// blocked, except for those ignored when it is called: a signal the caller
// ignored (nohup, a background job's SIGINT) stays ignored.
void catch_ending_signals(void (*handler)(int));

// For a handler: ends the program as signal_number would have with its
// default action (the caller sees the same wait status, core dump included).
// Async-signal-safe.
[[noreturn]] void end_as_signal(int signal_number);

// Blocks every ending signal while it lives, so that a handler never sees a
// step half done (a temporary file created but not yet recorded, renamed but
// still recorded); a signal that comes meanwhile is handled at the end of the
// block.
class EndingSignalsBlocked {
 public:
  EndingSignalsBlocked();
  ~EndingSignalsBlocked();
  EndingSignalsBlocked(const EndingSignalsBlocked&) = delete;
  EndingSignalsBlocked& operator=(const EndingSignalsBlocked&) = delete;

 private:
  sigset_t previous_;
};

// Sets a small block of heap aside and installs a new-handler that gives it
// back when an allocation first fails (that allocation is tried again with
// it) and throws std::bad_alloc once it is gone: the error report and the
// exception that leads there find room. False when even this block cannot
// be had; the program then reports the failure without allocating.
bool reserve_error_memory();

// Gives the reserve back and throws std::bad_alloc, as a failed operator new
// does; for allocations made with the C allocator.
[[noreturn]] void fail_allocation();

// Writes the parts one after another to fd as DOS text (LF as CR LF),
// through a buffer on the stack: nothing is allocated, so it serves when the
// heap is exhausted. False when a write fails.
bool write_text_directly(int fd, std::initializer_list<std::string_view> parts);

}  // namespace text_streams
