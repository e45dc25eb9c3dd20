#pragma once
// When the terminal fails newt: one it cannot drive, and one that goes away
// under a running form (closed under nohup, a read error). Every form run of
// the interface, message boxes included, goes through here, so that none of
// them goes round again on a terminal that is gone; so does every window open,
// with newt's flush of typed-ahead keys that the program replaces.

#include <newt.h>

namespace nimb {

/// Thrown where a form or a message box found the terminal gone; caught by
/// start_full_screen, which ends the interface with status 2. Only our own
/// frames lie between the throw and the catch.
struct terminal_lost {};

/// True when newt's screen library knows the terminal that TERM names and can
/// position the cursor on it. Checked before newtInit, which would otherwise
/// end the process itself with status 1.
bool terminal_can_be_driven();

/// True when standard input no longer reaches a terminal (hung up or failing).
bool terminal_gone();

/// newtFormRun; throws terminal_lost on newt's error exit. A key sequence
/// that newt read as Escape is consumed whole (drop_unread_sequence).
void run_form(newtComponent form, newtExitStruct* exit);

/// Throws terminal_lost when the terminal is gone: before a window or a box
/// opens, so that none is drawn on a terminal that went away meanwhile.
void check_terminal();

namespace detail {
// newt takes its texts as char* but never writes them.
inline char* text(const char* s) { return const_cast<char*>(s); }
}  // namespace detail

/// newtCenteredWindow, once the terminal is known to be there.
void open_window(int width, int height, const char* title);

}  // namespace nimb
