#include "process_setup.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <new>

#include "file_descriptor.h"
#include "line_ends.h"

namespace text_streams {

namespace {

// Enough for the exception object of std::bad_alloc and an error message;
// small, so that it comes from the heap's own pages and, once given
// back, serves the next small request without asking the system.
constexpr std::size_t reserve_size = 16 * 1024;

void* error_reserve = nullptr;

// Which of descriptors 0, 1 and 2 open_standard_streams found closed.
bool closed_at_start[3] = {false, false, false};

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

void set_up_process() {
  open_standard_streams();
  ::signal(SIGXFSZ, SIG_IGN);
}

void open_standard_streams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    closed_at_start[fd] = true;
    // The numbers below fd are open by now, so the lowest free one, which
    // open gives, is fd itself.
    if (::open("/dev/null", O_RDWR) < 0) ::open("/", O_PATH | O_DIRECTORY);
  }
}

bool was_closed_at_start(int fd) { return fd >= 0 && fd <= 2 && closed_at_start[fd]; }

bool reaches_closed_standard_stream(const char* path) {
  for (int fd = 0; fd <= 2; ++fd) {
    if (!closed_at_start[fd]) continue;
    // Only a name of the stand-in's own file can lead to it.
    if (!same_file(identity_of(path, LinkRule::follow), identity_of(fd))) continue;
    // /dev/null by its own name, or a route through descriptor fd: with fd
    // closed for a moment, such a route leads nowhere.
    int saved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    if (saved < 0) return true;  // cannot be told apart: taken as the stand-in
    ::close(fd);
    int probe = ::open(path, O_PATH | O_CLOEXEC);
    if (probe >= 0) ::close(probe);
    ::dup2(saved, fd);
    ::close(saved);
    if (probe < 0) return true;
  }
  return false;
}

sigset_t ending_signals() {
  sigset_t signals;
  sigemptyset(&signals);
  for (int signal_number : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2,
                            SIGVTALRM, SIGPOLL, SIGPWR})
    sigaddset(&signals, signal_number);
  for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number)
    sigaddset(&signals, signal_number);
  return signals;
}

void catch_ending_signals(void (*handler)(int)) {
  struct sigaction action = {};
  action.sa_handler = handler;
  action.sa_mask = ending_signals();
  action.sa_flags = SA_RESTART;
  for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
    if (sigismember(&action.sa_mask, signal_number) != 1) continue;
    struct sigaction inherited;
    if (::sigaction(signal_number, nullptr, &inherited) != 0) continue;
    if (!(inherited.sa_flags & SA_SIGINFO) && inherited.sa_handler == SIG_IGN) continue;
    ::sigaction(signal_number, &action, nullptr);
  }
}

void end_as_signal(int signal_number) {
  struct sigaction default_action = {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  ::sigaction(signal_number, &default_action, nullptr);
  // Pending while the handler has it blocked; delivered once unblocked.
  ::raise(signal_number);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal_number);
  ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  ::_exit(128 + signal_number);  // not reached: the default action ends the program
}

EndingSignalsBlocked::EndingSignalsBlocked() {
  sigset_t signals = ending_signals();
  ::pthread_sigmask(SIG_BLOCK, &signals, &previous_);
}

EndingSignalsBlocked::~EndingSignalsBlocked() {
  ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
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
    while (!part.empty()) {
      if (sizeof buffer - used < 2) {
        if (!write_all(fd, buffer, used)) return false;
        used = 0;
      }
      Expansion done =
          expand_line_ends(part.data(), part.size(), buffer + used, sizeof buffer - used);
      used += done.produced;
      part.remove_prefix(done.consumed);
    }
  }
  return write_all(fd, buffer, used);
}

}  // namespace text_streams
