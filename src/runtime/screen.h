#pragma once
// The text screen's line count.

namespace dos {

/// The number of text rows on the screen now.
int ScreenRows();

/// Asks the terminal for n rows where DOS has such a mode (25, 28, 35, 40, 43,
/// 50) and standard output is a terminal; any other count changes nothing.
void _set_screen_lines(int n);

}  // namespace dos
