#include "core/fatal_signals.h"

#include "core/quarantine.h"

namespace nimb {

namespace {

// Sent from outside; with the real-time signals (fatal_signal_set), every
// signal but SIGKILL whose default action ends the process and is no fault.
constexpr int sent_signals[] = {SIGHUP,  SIGINT,  SIGTERM, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM,  SIGVTALRM,
                                SIGPROF, SIGXCPU, SIGXFSZ, SIGPIPE, SIGPOLL, SIGPWR,  SIGSTKFLT};
constexpr int fault_signals[] = {SIGSEGV, SIGBUS, SIGABRT, SIGILL, SIGFPE, SIGTRAP, SIGSYS};

void handle(int sig, void (*handler)(int)) {
  struct sigaction action{};
  action.sa_handler = handler;
  action.sa_mask = fatal_signal_set();
  // A continue waits until the ending is done: the full-screen interface's
  // handler for it stops the program again in the background.
  sigaddset(&action.sa_mask, SIGCONT);
  struct sigaction old{};
  if (::sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) return;
  ::sigaction(sig, &action, nullptr);
}

}  // namespace

sigset_t fatal_signal_set() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : sent_signals) sigaddset(&set, sig);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) sigaddset(&set, sig);
  return set;
}

void on_fatal_signals(void (*handler)(int)) {
  for (int sig : sent_signals) handle(sig, handler);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) handle(sig, handler);
}

void on_fault_signals(void (*handler)(int)) {
  for (int sig : fault_signals) handle(sig, handler);
}

void guard_against_fatal_signals() {
  on_fatal_signals(end_by_signal);
  on_fault_signals(end_by_signal);
}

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

fatal_signals_held::fatal_signals_held(bool faults_too) {
  sigset_t set = fatal_signal_set();
  if (faults_too)
    for (int sig : fault_signals) sigaddset(&set, sig);
  ::sigprocmask(SIG_BLOCK, &set, &saved_);
}

fatal_signals_held::~fatal_signals_held() { ::sigprocmask(SIG_SETMASK, &saved_, nullptr); }

}  // namespace nimb
