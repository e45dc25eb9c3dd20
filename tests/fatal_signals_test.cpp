// Ending by a signal: the handler runs first, the process then dies of that
// very signal; a signal ignored from the start stays ignored.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

#include "core/fatal_signals.h"

namespace {

int report_fd = -1;

void note_and_end(int sig) {
  (void)!::write(report_fd, "h", 1);
  nimb::end_by_signal(sig);
}

struct outcome {
  std::string trace;  ///< what the child wrote, in order
  int status = 0;     ///< its wait status
};

// Runs `body` in a child that reports through report_fd.
template <class Body>
outcome in_child(Body body) {
  int fds[2];
  if (::pipe(fds) != 0) return {};
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    report_fd = fds[1];
    body();
    ::_exit(0);
  }
  ::close(fds[1]);
  outcome result;
  char c;
  while (::read(fds[0], &c, 1) == 1) result.trace += c;
  ::close(fds[0]);
  ::waitpid(pid, &result.status, 0);
  return result;
}

}  // namespace

TEST(FatalSignals, HandlerRunsAndTheProcessDiesOfTheSignal) {
  for (int sig : {SIGHUP, SIGINT, SIGTERM, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU,
                  SIGXFSZ, SIGPIPE, SIGPOLL, SIGPWR, SIGSTKFLT, SIGRTMIN, SIGRTMIN + 5, SIGRTMAX}) {
    outcome r = in_child([sig] {
      nimb::on_fatal_signals(note_and_end);
      {
        nimb::fatal_signals_held held;
        ::kill(::getpid(), sig);
        (void)!::write(report_fd, "w", 1);  // the signal waits while held
      }
      (void)!::write(report_fd, "x", 1);  // never reached
    });
    EXPECT_EQ(r.trace, "wh") << strsignal(sig);
    EXPECT_TRUE(WIFSIGNALED(r.status) && WTERMSIG(r.status) == sig) << strsignal(sig) << " " << r.status;
  }
}

TEST(FatalSignals, SignalIgnoredAtStartStaysIgnored) {
  outcome r = in_child([] {
    ::signal(SIGHUP, SIG_IGN);
    nimb::on_fatal_signals(note_and_end);
    ::kill(::getpid(), SIGHUP);
    (void)!::write(report_fd, "x", 1);
  });
  EXPECT_EQ(r.trace, "x");
  EXPECT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0) << r.status;
}
