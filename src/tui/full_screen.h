#pragma once
// Screen start and the main menu.

namespace nimb {

/// Starts newt, runs the main menu until the user leaves it. Always 0.
int start_full_screen();

/// The exit handler: ends newt and restores the screen's line count.
void restore_screen_at_exit();

/// The main menu's loop. Always 0.
int main_menu();

}  // namespace nimb
