#pragma once
// The signals whose default action ends the program: those sent from outside
// (SIGHUP, SIGINT, SIGTERM, SIGQUIT, ...) and those of a fault (SIGSEGV,
// SIGBUS, SIGABRT, ...): what it must undo before it dies of one.

#include <signal.h>

namespace nimb {

/// Makes `handler` the action of every signal sent from outside whose default
/// action ends the process: SIGHUP, SIGINT, SIGTERM, SIGQUIT, SIGUSR1,
/// SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ, SIGPIPE, SIGPOLL,
/// SIGPWR, SIGSTKFLT and the real-time signals, each blocking the others and
/// SIGCONT while it runs. A signal that was ignored when the program started
/// (nohup, a background job; SIGXFSZ, which prepare_process ignores) stays
/// ignored. `handler` should end with end_by_signal.
void on_fatal_signals(void (*handler)(int));

/// The same for the faults SIGSEGV, SIGBUS, SIGABRT, SIGILL, SIGFPE, SIGTRAP
/// and SIGSYS: a fault, also one inside a library, runs `handler` (which
/// should end with end_by_signal, so that the process still dies of the
/// fault). The handler blocks the signals of on_fatal_signals and SIGCONT
/// while it runs.
void on_fault_signals(void (*handler)(int));

/// For the command line: every signal of on_fatal_signals and
/// on_fault_signals runs end_by_signal, so that none leaves a half-written
/// quarantine copy; the process still dies of each (a closed pipe still ends
/// a scan piped into another program).
void guard_against_fatal_signals();

/// Discards a half-written quarantine copy, restores the default action of
/// `sig` and raises it again: called last in a handler, the process dies of
/// `sig` as the handler returns, as its parent expects. Async-signal-safe.
void end_by_signal(int sig);

/// While alive, the signals of on_fatal_signals wait: a signal that arrives is
/// handled once the object is gone. With `faults_too`, those of
/// on_fault_signals wait as well: only around a few lines that cannot fault,
/// since a fault that comes while held ends the process without its handler.
class fatal_signals_held {
 public:
  explicit fatal_signals_held(bool faults_too = false);
  ~fatal_signals_held();
  fatal_signals_held(const fatal_signals_held&) = delete;
  fatal_signals_held& operator=(const fatal_signals_held&) = delete;

 private:
  sigset_t saved_;
};

/// The signals of on_fatal_signals, as a set (for a handler's mask).
sigset_t fatal_signal_set();

}  // namespace nimb
