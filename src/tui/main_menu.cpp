#include "tui/full_screen.h"

#include <cstdio>

namespace nimb {

// Not built yet.
int start_full_screen() {
  std::printf("The full-screen interface is not available in this build; use /P.\n");
  return 2;
}

void restore_screen_at_exit() {}

int main_menu() { return 0; }

}  // namespace nimb
