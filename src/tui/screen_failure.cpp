#include "tui/screen_failure.h"

#include "core/out_of_memory.h"

#include <cstdlib>

#include <poll.h>
#include <slang.h>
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
  if (exit->reason == newtExitStruct::NEWT_EXIT_ERROR) throw terminal_lost{};
}

int box_answer(int answer) {
  if (answer == 0 && terminal_gone()) throw terminal_lost{};
  return answer;
}

}  // namespace nimb
