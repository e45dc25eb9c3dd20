#include "runtime/screen.h"

namespace dos {

int ScreenRows() { return 25; }

void _set_screen_lines(int) {}

}  // namespace dos
