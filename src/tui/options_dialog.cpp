#include "tui/options_dialog.h"

namespace nimb {

void options_dialog() {}

}  // namespace nimb
