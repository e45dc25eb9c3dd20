#pragma once
// The signals that end the program from outside (SIGHUP, SIGINT, SIGTERM)
// and those of a fault (SIGSEGV, SIGBUS, SIGABRT): what it must undo before it
// dies of one.

#include <signal.h>

namespace nimb {

/// Makes `handler` the action of SIGHUP, SIGINT and SIGTERM, each blocking the
/// other two while it runs. A signal that was ignored when the program started
/// (nohup, a background job) stays ignored. `handler` should end with
/// end_by_signal.
void on_fatal_signals(void (*handler)(int));

/// The same for SIGSEGV, SIGBUS and SIGABRT: a fault, also one inside a
/// library, runs `handler` (which should end with end_by_signal, so that the
/// process still dies of the fault). The handler blocks the three signals of
/// on_fatal_signals while it runs; fatal_signals_held never holds these.
void on_fault_signals(void (*handler)(int));

/// For the command line: handlers that only end_by_signal.
void guard_against_fatal_signals();

/// Discards a half-written quarantine copy, restores the default action of
/// `sig` and raises it again: called last in a handler, the process dies of
/// `sig` as the handler returns, as its parent expects. Async-signal-safe.
void end_by_signal(int sig);

/// While alive, SIGHUP, SIGINT and SIGTERM wait: a signal that arrives is
/// handled once the object is gone.
class fatal_signals_held {
 public:
  fatal_signals_held();
  ~fatal_signals_held();
  fatal_signals_held(const fatal_signals_held&) = delete;
  fatal_signals_held& operator=(const fatal_signals_held&) = delete;

 private:
  sigset_t saved_;
};

}  // namespace nimb
