#pragma once
// The scan of the full-screen interface.

namespace nimb {

/// Scans every target, each in a "Scanning" window with a progress bar.
/// `clean` 1 makes removal the default action for a virus.
void scan_with_dialogs(int clean);

}  // namespace nimb
