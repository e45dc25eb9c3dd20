// The screen's line count: measured from the terminal, requested with CSI 8;n t.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "runtime/screen.h"

namespace {

// A pseudo-terminal of a given size; the master side reads what was written to it.
struct pty {
  int master = -1;
  int slave = -1;
  explicit pty(unsigned short rows, unsigned short cols = 80) {
    master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return;
    slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
    winsize size{};
    size.ws_row = rows;
    size.ws_col = cols;
    ::ioctl(slave, TIOCSWINSZ, &size);
  }
  ~pty() {
    if (slave >= 0) ::close(slave);
    if (master >= 0) ::close(master);
  }
  // Everything written to the slave so far: a marker written after it ends the read.
  std::string drain() const {
    (void)!::write(slave, "|", 1);
    std::string out;
    pollfd p{master, POLLIN, 0};
    char c;
    while (::poll(&p, 1, 5000) > 0 && ::read(master, &c, 1) == 1 && c != '|') out += c;
    return out;
  }
};

// Points a descriptor elsewhere for the lifetime of the object.
struct redirect {
  int fd;
  int saved;
  redirect(int target, int to) : fd(target), saved(::dup(target)) {
    std::fflush(nullptr);
    ::dup2(to, fd);
  }
  ~redirect() {
    std::fflush(nullptr);
    ::dup2(saved, fd);
    ::close(saved);
  }
};

}  // namespace

TEST(Screen, RowsAreTheTerminalsRows) {
  pty terminal(37);
  ASSERT_GE(terminal.slave, 0);
  int rows;
  {
    redirect out(STDOUT_FILENO, terminal.slave);
    rows = dos::ScreenRows();
  }
  EXPECT_EQ(rows, 37);
}

TEST(Screen, WithoutATerminalRowsAreTheDosDefault) {
  int null = ::open("/dev/null", O_RDWR);
  ASSERT_GE(null, 0);
  int rows;
  {
    redirect in(STDIN_FILENO, null), out(STDOUT_FILENO, null), err(STDERR_FILENO, null);
    rows = dos::ScreenRows();
  }
  ::close(null);
  EXPECT_EQ(rows, 25);
}

// At start only the DOS counts are asked for; at exit the count measured at
// start goes back whatever it is.
TEST(Screen, LinesAreRequestedOnlyForTheDosCountsAndPutBackForAnyCount) {
  auto set = dos::_set_screen_lines;
  auto put_back = dos::request_screen_lines;
  struct {
    void (*request_lines)(int);
    int n;
    const char* request;
  } cases[] = {
      {set, 25, "\x1b[8;25t"}, {set, 28, "\x1b[8;28t"}, {set, 35, "\x1b[8;35t"},
      {set, 40, "\x1b[8;40t"}, {set, 43, "\x1b[8;43t"}, {set, 50, "\x1b[8;50t"},
      {set, 60, ""},           {set, 24, ""},           {set, 30, ""},
      {set, 0, ""},            {set, -25, ""},          {set, 2147483647, ""},
      {put_back, 24, "\x1b[8;24t"}, {put_back, 60, "\x1b[8;60t"}, {put_back, 1, "\x1b[8;1t"},
      {put_back, 25, "\x1b[8;25t"}, {put_back, 0, ""},             {put_back, -24, ""},
  };
  for (const auto& c : cases) {
    pty terminal(25);
    ASSERT_GE(terminal.slave, 0);
    {
      redirect out(STDOUT_FILENO, terminal.slave);
      c.request_lines(c.n);
    }
    EXPECT_EQ(terminal.drain(), c.request) << (c.request_lines == set ? "at start " : "at exit ") << c.n;
  }
}

TEST(Screen, LinesAreNeverRequestedFromAFileOrPipe) {
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  {
    redirect out(STDOUT_FILENO, pipe_fds[1]);
    dos::_set_screen_lines(50);
    dos::_set_screen_lines(25);
    dos::request_screen_lines(24);
  }
  ::close(pipe_fds[1]);
  char buffer[64];
  EXPECT_EQ(::read(pipe_fds[0], buffer, sizeof buffer), 0);
  ::close(pipe_fds[0]);
}
