#pragma once
// The text screen: its line count and whether there is one.

namespace dos {

/// The number of text rows of the terminal on standard output (else standard
/// input, else standard error); 25, the DOS default, when none is a terminal.
int ScreenRows();

/// Asks an xterm-compatible terminal on standard output for n rows (CSI 8;n t)
/// where DOS has such a mode (25, 28, 35, 40, 43, 50). Any other count, and a
/// standard output that is no terminal, changes nothing. No result: the
/// terminal may ignore the request.
void _set_screen_lines(int n);

/// True when standard input and standard output are a terminal and TERM names
/// one: what a full-screen program needs to draw and read keys.
bool has_screen();

/// While alive, standard error goes to the terminal on standard output, so that
/// a screen library that gives up on the terminal is heard there rather than in
/// the log. Does nothing when standard output is no terminal.
class errors_to_screen {
 public:
  errors_to_screen();
  ~errors_to_screen();
  errors_to_screen(const errors_to_screen&) = delete;
  errors_to_screen& operator=(const errors_to_screen&) = delete;

 private:
  int saved_ = -1;
};

}  // namespace dos
