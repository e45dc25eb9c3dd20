#pragma once
// The text screen: its line count and whether there is one.

#include <cstddef>
#include <string>

namespace dos {

/// The number of text rows of the terminal on standard output (else standard
/// input, else standard error); 25, the DOS default, when none is a terminal.
int ScreenRows();

/// Asks an xterm-compatible terminal on standard output for n rows (CSI 8;n t)
/// where DOS has such a mode (25, 28, 35, 40, 43, 50). Any other count, and a
/// standard output that is no terminal, changes nothing. No result: the
/// terminal may ignore the request.
void _set_screen_lines(int n);

/// Like _set_screen_lines, for any count from 1 up: how a count measured on the
/// terminal (often 24 rows) is put back.
void request_screen_lines(int n);

/// The bytes that ask an xterm-compatible terminal for n rows: CSI 8;n t for
/// any n from 1 up, empty for a smaller n.
std::string screen_lines_request(int n);

/// Writes all `size` bytes to standard output, again after an interruption,
/// and gives up silently on an error. Async-signal-safe.
void write_to_screen(const char* bytes, size_t size);

/// True when standard input and standard output are a terminal: what a
/// full-screen program needs to draw and read keys (TERM must still name one).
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
