#pragma once
// Screen start and the main menu.

#include <cstdint>

namespace nimb {

/// The screen's line count when the interface started; the exit handler puts
/// it back. Written only by start_full_screen.
extern int32_t saved_screen_rows;

constexpr int menu_button_count = 5;

/// The button labels, top to bottom, 18 characters each.
extern const char* const menu_labels[menu_button_count];

/// What each button does, shown while it has the focus.
extern const char* const menu_descriptions[menu_button_count];

/// The line count that the line switches in `switch_bits` ask for: the largest
/// of /25 /28 /43 /50 /60, or 0 when none of them is set.
int requested_screen_lines(uint32_t switch_bits);

/// Sets up the screen from the video switches, starts newt and runs the main
/// menu until the user leaves it: 0. Without a terminal, or with one that newt
/// cannot drive, it says so and returns 2, changing nothing. From then on
/// SIGHUP, SIGINT, SIGTERM and the faults SIGSEGV, SIGBUS and SIGABRT give the
/// terminal back (modes, screen, cursor, line count) before the process dies
/// of them. A terminal that fails under a form, a message box or a window
/// about to open (closed under nohup) ends the interface with 2.
int start_full_screen();

/// The exit handler (registered by start_full_screen): ends newt and, when a
/// line switch changed it, puts back the line count measured at start. Does
/// nothing when newt was never started or the terminal was given back already.
void restore_screen_at_exit();

/// The main menu's loop. Always 0.
int main_menu();

}  // namespace nimb
