#pragma once
// The modal boxes of the interface: a message, a question of two answers and
// one of three. They look like newt's own (newtWinMessage, newtWinChoice,
// newtWinTernary), but say which button was pressed: newt's three-button box
// answers "the third button" for Escape, for a key sequence it does not know
// (which it reads as Escape) and for a failed read alike, and the third
// button of the virus question removes the file.

namespace nimb {

/// Shows `format` (printf-style) in a box titled `title` with one button.
/// Throws terminal_lost when the terminal fails while it is up.
void win_message(const char* title, const char* button, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

/// 1 or 2 for the button pressed; 0 for any other way out (Escape, F12, an
/// unknown key sequence). Throws terminal_lost when the terminal fails.
int win_choice(const char* title, const char* button1, const char* button2, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

/// 1, 2 or 3 for the button pressed; 0 for any other way out, as win_choice.
int win_ternary(const char* title, const char* button1, const char* button2, const char* button3,
                const char* format, ...) __attribute__((format(printf, 5, 6)));

}  // namespace nimb
