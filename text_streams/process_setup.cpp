#include "process_setup.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <new>

namespace text_streams {

namespace {

// Enough for the exception object of std::bad_alloc and an error message;
// small, so that it comes from the heap's own pages and, once given
// back, serves the next small request without asking the system.
constexpr std::size_t reserve_size = 16 * 1024;

void* error_reserve = nullptr;

bool write_all(int fd, const char* data, std::size_t size) {
  while (size != 0) {
    ssize_t count = ::write(fd, data, size);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return false;
    data += count;
    size -= static_cast<std::size_t>(count);
  }
  return true;
}

// The new-handler: the first time, gives the reserve back so that the
// allocation is tried again with it; after that, the allocation fails.
void release_reserve() {
  if (error_reserve == nullptr) throw std::bad_alloc();
  std::free(error_reserve);
  error_reserve = nullptr;
}

}  // namespace

void open_standard_streams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The numbers below fd are open by now, so the lowest free one, which
    // open gives, is fd itself.
    if (::open("/dev/null", O_RDWR) < 0) ::open("/", O_PATH | O_DIRECTORY);
  }
}

bool reserve_error_memory() {
  if (error_reserve == nullptr) error_reserve = std::malloc(reserve_size);
  if (error_reserve == nullptr) return false;
  std::set_new_handler(release_reserve);
  return true;
}

void fail_allocation() {
  std::free(error_reserve);
  error_reserve = nullptr;
  throw std::bad_alloc();
}

bool write_text_directly(int fd, std::initializer_list<std::string_view> parts) {
  char buffer[512];
  std::size_t used = 0;
  for (std::string_view part : parts) {
    for (char byte : part) {
      if (used + 2 > sizeof buffer) {
        if (!write_all(fd, buffer, used)) return false;
        used = 0;
      }
      if (byte == '\n') buffer[used++] = '\r';
      buffer[used++] = byte;
    }
  }
  return write_all(fd, buffer, used);
}

}  // namespace text_streams
