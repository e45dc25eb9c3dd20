#include "tui/full_screen.h"

#include <cstdlib>
#include <string>

#include <newt.h>
#include <slang.h>
#include <unistd.h>

#include "core/fatal_signals.h"
#include "core/printable.h"
#include "core/startup.h"
#include "core/switches.h"
#include "help/help_window.h"
#include "runtime/screen.h"
#include "tui/newt_handles.h"
#include "tui/options_dialog.h"
#include "tui/scan_window.h"
#include "tui/screen_failure.h"
#include "tui/selector.h"
#include "tui/terminal_handover.h"

namespace nimb {

int32_t saved_screen_rows = 0;

const char* const menu_labels[menu_button_count] = {
    "      Detect      ", " dEtect and Clean ", " Select New Drive ",
    "     Options      ", "       eXit       ",
};

const char* const menu_descriptions[menu_button_count] = {
    "Scan the selected drive or directory for viruses without removing them.",
    "Scan the selected drive or directory for viruses, removing them and taking any other "
    "specified action.",
    "Select a new drive or directory to scan.",
    "Opens a dialog box from which you can choose various scanning options. The options can be "
    "auto-saved on exit.",
    "Exit Nimbro Anti-Virus to DOS.",
};

namespace {

constexpr int key_escape = 27;
constexpr int key_f1 = NEWT_KEY_F1;    // 0x8065
constexpr int key_f10 = NEWT_KEY_F10;  // 0x806e

constexpr int button_exit = 4;

// putenv keeps the pointer, so the text must live as long as the process.
char bios_interface[] = "TTY_SCREEN_INTFACE=BIOS";

// Whether a line switch changed the line count, so that the exit puts it back.
bool lines_changed = false;

const char cannot_drive_message[] =
    "The full-screen interface cannot drive this terminal; set TERM to a terminal it knows, or use /P for a "
    "command-line scan.\n";

// Whether newt was asked to take the terminal, so that there is one to give back.
bool screen_started = false;

}  // namespace

int requested_screen_lines(uint32_t switch_bits) {
  if (!(switch_bits & SW_LINES_MASK)) return 0;
  int count = 25;
  if (switch_bits & SW_28) count = 28;
  if (switch_bits & SW_43) count = 43;
  if (switch_bits & SW_50) count = 50;
  if (switch_bits & SW_60) count = 60;
  return count;
}

int start_full_screen() {
  // newt draws on standard output and reads keys from standard input. Why
  // it cannot start is the caller's to read, also when standard output
  // leads to a file.
  if (!dos::has_screen()) {
    tell_caller("The full-screen interface needs a terminal; use /P for a command-line scan.\n");
    return 2;
  }
  if (!terminal_can_be_driven()) {
    tell_caller(cannot_drive_message);
    return 2;
  }
  saved_screen_rows = dos::ScreenRows();
  // Read only by a DOS console-stream layer that this program never starts.
  if (switches & SW_BF) putenv(bios_interface);
  {
    // A signal during the set-up waits until the handler has all it needs.
    fatal_signals_held held;
    int lines = requested_screen_lines(switches);
    lines_changed = lines != 0;
    note_terminal_before_start(lines_changed ? dos::screen_lines_request(saved_screen_rows) : std::string());
    // Before newt starts: it measures the screen once, in newtInit.
    if (lines_changed) dos::_set_screen_lines(lines);
    std::atexit(restore_screen_at_exit);
    {
      // newt's screen library ends the process when it cannot use the terminal
      // (unknown or too simple); its reason must reach the user, not the log.
      dos::errors_to_screen guard;
      // Keys come from the terminal on standard input, also when it is not the
      // controlling one (started through setsid): S-Lang would otherwise open
      // /dev/tty, and where that fails read standard error, which leads to the
      // log once newt is up.
      SLang_TT_Read_FD = STDIN_FILENO;
      screen_started = true;
      if (newtInit() < 0) {
        restore_screen_at_exit();
        tell_caller(cannot_drive_message);
        return 2;
      }
    }
    newtCls();
    hand_over_terminal_on_signals();
  }
  // /ANSI would unset the DOS runtime's console write hook; a Linux terminal
  // already gets our output unprocessed, so there is no hook to unset.
  try {
    main_menu();
  } catch (const terminal_lost&) {
    return 2;  // the exit handler gives back what can be given back
  }
  return 0;
}

void restore_screen_at_exit() {
  if (!screen_started) return;
  finish_screen([] {
    newtFinished();
    // Without a line switch the count was never changed: a request could only
    // undo a size the user has chosen since.
    if (lines_changed) dos::request_screen_lines(saved_screen_rows);
  });
}

int main_menu() {
  newtDrawRootText(0, 0, "Nimbro Anti-Virus 0.2.1");
  open_window(70, 20, "Main Menu");
  form_ptr owner(newtForm(nullptr, nullptr, 0));  // takes the buttons and boxes with it
  newtComponent form = owner.get();

  newtComponent buttons[menu_button_count];
  for (int i = 0; i < menu_button_count; ++i) {
    buttons[i] = newtButton(5, 4 * i, menu_labels[i]);
    newtFormAddComponent(form, buttons[i]);
  }
  newtComponent description = newtTextbox(40, 5, 20, 12, NEWT_FLAG_WRAP | NEWT_FLAG_BORDER);
  newtComponent path = newtTextbox(30, 15, 35, 4, NEWT_FLAG_WRAP | NEWT_FLAG_BORDER);
  newtComponent caption = newtTextbox(30, 14, 35, 1, 0);
  newtTextboxSetText(caption, "Current File/Directory");
  // The target as the scan window shows it: control characters as '?'.
  auto show_target = [path] {
    std::string buffer;
    newtTextboxSetText(path, printable(targets[0].c_str(), buffer));
  };
  show_target();
  newtFormAddComponents(form, description, path, caption, nullptr);
  // The timer lets the description follow the focus between key presses.
  newtFormSetTimer(form, 50);
  newtFormAddHotKey(form, key_f10);
  newtFormAddHotKey(form, key_f1);
  newtFormAddHotKey(form, key_escape);

  for (;;) {
    for (int i = 0; i < menu_button_count; ++i)
      if (newtFormGetCurrent(form) == buttons[i]) newtTextboxSetText(description, menu_descriptions[i]);

    newtExitStruct exit_record{};
    run_form(form, &exit_record);

    if (exit_record.reason == newtExitStruct::NEWT_EXIT_HOTKEY) {
      if (exit_record.u.key != key_f1) break;  // F10, Esc or F12
      help_viewer(0);
    } else if (exit_record.reason == newtExitStruct::NEWT_EXIT_COMPONENT) {
      int pressed = -1;
      for (int i = 0; i < menu_button_count; ++i)
        if (exit_record.u.co == buttons[i]) pressed = i;
      if (pressed == button_exit) break;
      switch (pressed) {
        case 0: scan_with_dialogs(0); break;
        case 1: scan_with_dialogs(1); break;
        case 2:
          select_target_dialog();
          show_target();
          break;
        case 3: options_dialog(); break;
        default: break;  // not one of the buttons
      }
    } else if (exit_record.reason != newtExitStruct::NEWT_EXIT_TIMER) {
      break;  // a watched descriptor
    }
  }
  return 0;
}

}  // namespace nimb
