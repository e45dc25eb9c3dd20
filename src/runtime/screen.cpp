#include "runtime/screen.h"

#include <cerrno>
#include <cstdio>
#include <string>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "runtime/files.h"

namespace dos {

namespace {

// The line counts of the DOS text modes.
bool has_text_mode(int n) {
  switch (n) {
    case 25: case 28: case 35: case 40: case 43: case 50:
      return true;
    default:
      return false;
  }
}

}  // namespace

int ScreenRows() {
  for (int fd : {STDOUT_FILENO, STDIN_FILENO, STDERR_FILENO}) {
    winsize size{};
    if (::ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_row > 0) return size.ws_row;
  }
  return 25;
}

void _set_screen_lines(int n) {
  if (has_text_mode(n)) request_screen_lines(n);
}

void request_screen_lines(int n) {
  if (n < 1 || !::isatty(STDOUT_FILENO)) return;
  // Whatever stdio still holds must reach the terminal before the request.
  std::fflush(stdout);
  std::string request = screen_lines_request(n);
  write_to_screen(request.data(), request.size());
}

std::string screen_lines_request(int n) {
  if (n < 1) return {};
  return "\x1b[8;" + std::to_string(n) + "t";
}

void write_to_screen(const char* bytes, size_t size) {
  // A terminal that takes no output is left as it is.
  (void)write_all(STDOUT_FILENO, bytes, size);
}

bool has_screen() { return ::isatty(STDIN_FILENO) && ::isatty(STDOUT_FILENO); }

errors_to_screen::errors_to_screen() {
  if (!::isatty(STDOUT_FILENO)) return;
  std::fflush(stderr);
  saved_ = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
  if (saved_ >= 0) ::dup2(STDOUT_FILENO, STDERR_FILENO);
}

errors_to_screen::~errors_to_screen() {
  if (saved_ < 0) return;
  std::fflush(stderr);
  ::dup2(saved_, STDERR_FILENO);
  ::close(saved_);
}

}  // namespace dos
