#include "tui/screen_failure.h"

#include "core/out_of_memory.h"
#include "tui/terminal_handover.h"
#include "tui/typed_keys.h"

#include <cstdlib>

#include <poll.h>
#include <slang.h>
#include <termios.h>
#include <unistd.h>

namespace nimb {

bool terminal_can_be_driven() {
  const char* term = std::getenv("TERM");
  if (!term || !*term) return false;
  // S-Lang's own test, the one newtInit makes: -1 for a terminal it has no
  // entry for, -2 for one without cursor addressing or clearing.
  return SLtt_initialize(const_cast<char*>(term)) == 0;
}

bool terminal_gone() {
  pollfd p{STDIN_FILENO, POLLIN, 0};
  if (::poll(&p, 1, 0) < 0) return false;
  return (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

void run_form(newtComponent form, newtExitStruct* exit) {
  // The interface goes on after a shortage of memory that a screen handled
  // (a list or a help page it could not make): set memory aside again first.
  keep_memory_reserve();
  newtFormRun(form, exit);
  rearm_terminal_signals();
  if (exit->reason == newtExitStruct::NEWT_EXIT_ERROR) throw terminal_lost{};
  drop_unread_sequence();
}

void check_terminal() {
  if (terminal_gone()) throw terminal_lost{};
}

void open_window(int width, int height, const char* title) {
  check_terminal();
  newtCenteredWindow(width, height, detail::text(title));
}

}  // namespace nimb

// newt's flush of typed-ahead keys, which every window open calls (and so
// every message box), reads keys while S-Lang says some are pending; on a
// failed terminal each read fails, S-Lang takes the failure for a key and
// says so for good. The program's definition comes before the library's for
// newt's own calls: it drops what S-Lang holds and has the terminal discard
// the rest, which reads nothing. A failure is left to the form that runs next,
// which ends the interface.
extern "C" __attribute__((visibility("default"))) void newtFlushInput(void) {
  while (SLang_Input_Buffer_Len > 0) SLang_getkey();
  ::tcflush(SLang_TT_Read_FD, TCIFLUSH);
}
