#include "tui/scan_window.h"

namespace nimb {

void scan_with_dialogs(int) {}

}  // namespace nimb
