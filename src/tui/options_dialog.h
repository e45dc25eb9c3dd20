#pragma once
// The options dialog.

namespace nimb {

/// Shows the thirteen options as check boxes; OK writes them to option_table.
void options_dialog();

}  // namespace nimb
