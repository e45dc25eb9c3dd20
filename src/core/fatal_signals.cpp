#include "core/fatal_signals.h"

#include "core/quarantine.h"

namespace nimb {

namespace {

constexpr int fatal_signals[] = {SIGHUP,    SIGINT,  SIGTERM, SIGQUIT, SIGUSR1, SIGUSR2,
                                 SIGALRM,   SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ, SIGPIPE};
constexpr int command_line_signals[] = {SIGHUP, SIGINT, SIGTERM};
constexpr int fault_signals[] = {SIGSEGV, SIGBUS, SIGABRT, SIGILL, SIGFPE, SIGTRAP, SIGSYS};

template <size_t count>
void handle(const int (&signals)[count], void (*handler)(int)) {
  struct sigaction action{};
  action.sa_handler = handler;
  action.sa_mask = fatal_signal_set();
  // A continue waits until the ending is done: the full-screen interface's
  // handler for it stops the program again in the background.
  sigaddset(&action.sa_mask, SIGCONT);
  for (int sig : signals) {
    struct sigaction old{};
    if (::sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    ::sigaction(sig, &action, nullptr);
  }
}

}  // namespace

sigset_t fatal_signal_set() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : fatal_signals) sigaddset(&set, sig);
  return set;
}

void on_fatal_signals(void (*handler)(int)) { handle(fatal_signals, handler); }

void on_fault_signals(void (*handler)(int)) { handle(fault_signals, handler); }

void guard_against_fatal_signals() { handle(command_line_signals, end_by_signal); }

void end_by_signal(int sig) {
  discard_partial_copy();
  struct sigaction default_action{};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  ::sigaction(sig, &default_action, nullptr);
  // Blocked while its handler runs: it is delivered, with the default action,
  // the moment the handler returns.
  ::raise(sig);
}

fatal_signals_held::fatal_signals_held() {
  sigset_t set = fatal_signal_set();
  ::sigprocmask(SIG_BLOCK, &set, &saved_);
}

fatal_signals_held::~fatal_signals_held() { ::sigprocmask(SIG_SETMASK, &saved_, nullptr); }

}  // namespace nimb
