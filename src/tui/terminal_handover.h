#pragma once
// The full-screen interface and what takes its terminal away: a signal that
// ends the process, a stop (Ctrl-Z, SIGTSTP) and the continue after it, and a
// resize. The terminal is given back, or taken again and redrawn, from a
// signal handler: everything that needs is made ready beforehand.

#include <string>

namespace nimb {

/// Before newt starts: the terminal's own modes, and `lines_request` (the
/// bytes that put back the line count a line switch changed, or empty).
void note_terminal_before_start(const std::string& lines_request);

/// Once newt has the terminal. The suspend key (Ctrl-Z, as the terminal had
/// it) stops the program again. A stop gives the terminal back (modes,
/// screen, cursor) while the program is stopped; a continue takes it again
/// and redraws the whole screen. A continue in the background (bg) stops the
/// program again (SIGTTOU) until the continue of fg. Every signal of
/// on_fatal_signals and on_fault_signals gives the terminal back before the
/// process dies of it, in any state. From the background nothing is given
/// back: the shell has the terminal. No handler stops the program but on a
/// stop or in the background.
void hand_over_terminal_on_signals();

/// newt puts the default action back for a stop and a resize at the end of
/// every form run, message boxes included: this handles them again. Called
/// right after each form run (run_form), the one place that resets them.
void rearm_terminal_signals();

/// At exit: runs `finish` (which gives the terminal back through newt) with
/// stops and ending signals held, unless a signal has given it back already.
/// Only the first call does anything.
void finish_screen(void (*finish)());

}  // namespace nimb
