#pragma once
// What every program does before anything else: standard streams that are
// open, and a little memory kept aside for the report of a failed allocation.

#include <initializer_list>
#include <string_view>

namespace text_streams {

// Opens /dev/null at each of descriptors 0, 1 and 2 that is closed, so that no
// file the program opens later takes a standard stream's number and receives
// its console text. Where /dev/null cannot be opened, the number is taken all
// the same, by a descriptor on which every read and write fails as on a
// closed one.
void open_standard_streams();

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
