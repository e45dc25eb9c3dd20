#pragma once
// The help window.

namespace nimb {

/// Shows the help file's pages from `topic` on until the user leaves.
void help_viewer(int topic);

}  // namespace nimb
