#include "help/help_window.h"

namespace nimb {

void help_viewer(int) {}

}  // namespace nimb
