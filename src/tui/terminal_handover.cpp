#include "tui/terminal_handover.h"

#include <cerrno>
#include <csignal>
#include <cstring>

#include <dlfcn.h>
#include <newt.h>
#include <slang.h>
#include <termios.h>
#include <unistd.h>

#include "core/fatal_signals.h"
#include "runtime/screen.h"
#include "tui/screen_failure.h"

namespace nimb {

namespace {

// Bytes a handler writes: a plain array, so that nothing is destroyed while a
// late signal could still read it.
struct sequence {
  char bytes[160];
  size_t size;

  void append(const char* more, size_t count) {
    if (count > sizeof bytes - size) return;
    std::memcpy(bytes + size, more, count);
    size += count;
  }
  // The terminal's string for a capability (termcap name), when it has one.
  void append_capability(const char* name) {
    if (const char* more = SLtt_tgetstr(const_cast<char*>(name))) append(more, std::strlen(more));
  }
  void write() const { dos::write_to_screen(bytes, size); }
};

struct saved_terminal {
  termios own;  // of standard input before newt made it raw
  bool have_own;
  termios raw;  // newt's, with the suspend key
  bool have_raw;
  sequence leave;  // newtFinished's way off the screen, less the moves and erasures on it
  sequence enter;  // the way back on: the screen, the keypad's keys, no cursor
  sequence lines;  // puts back the line count a line switch changed
};
saved_terminal terminal{};

enum : sig_atomic_t { not_yet, held, given_back };
volatile sig_atomic_t screen = not_yet;
// Set by a continue, so that the stop that it ends does not take the terminal twice.
volatile sig_atomic_t continued = 0;
// Set from a stop's giving back until a continue is on the screen again: the
// screen is not left twice (the modes are put back every time, which is
// harmless).
volatile sig_atomic_t lent = 0;

// newt's own resize handler, which marks the screen for a whole redraw at the
// form run that comes (or the one waiting now).
struct sigaction newt_resize {};
struct sigaction stop_action {};  // ours, or SIG_IGN when stops were ignored at start

// While alive, SIGTTOU waits. The kernel then lets a handler's writes and
// mode changes through where it would otherwise stop the program inside the
// handler: a write under stty tostop, or the shell taking the terminal
// meanwhile.
class ttou_held {
 public:
  ttou_held() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTTOU);
    ::sigprocmask(SIG_BLOCK, &set, &saved_);
  }
  ~ttou_held() { ::sigprocmask(SIG_SETMASK, &saved_, nullptr); }
  ttou_held(const ttou_held&) = delete;
  ttou_held& operator=(const ttou_held&) = delete;

 private:
  sigset_t saved_;
};

// In the background the terminal is the shell's. False where it is not the
// program's controlling terminal (started through setsid): job control never
// takes that one away.
bool in_background() {
  pid_t foreground = ::tcgetpgrp(STDIN_FILENO);
  return foreground != -1 && foreground != ::getpgrp();
}

void give_back() {
  ttou_held hold;
  // From the background there is nothing to give: the shell has the terminal
  // in its own modes, and its own screen.
  if (in_background()) return;
  if (!lent) terminal.leave.write();
  if (terminal.have_own) ::tcsetattr(STDIN_FILENO, TCSADRAIN, &terminal.own);
  lent = 1;
}

// Sets the terminal's modes once the program has the terminal. In the
// background (bg) the kernel answers with SIGTTOU, which stops the program
// there, as it stops any terminal program, until the continue of fg; the
// modes are set then. An ending signal that comes meanwhile ends the program
// (kill %1 sends SIGTERM and a continue). False where the terminal cannot be
// had: a background that no shell would continue.
bool set_modes_in_foreground(const termios& modes) {
  struct sigaction stop {};
  stop.sa_handler = SIG_DFL;
  struct sigaction saved_action {};
  ::sigaction(SIGTTOU, &stop, &saved_action);
  sigset_t open = fatal_signal_set();
  sigaddset(&open, SIGTTOU);
  sigset_t saved_mask;
  ::sigprocmask(SIG_UNBLOCK, &open, &saved_mask);
  int result;
  do result = ::tcsetattr(STDIN_FILENO, TCSADRAIN, &modes);
  while (result != 0 && errno == EINTR);
  ::sigprocmask(SIG_SETMASK, &saved_mask, nullptr);
  ::sigaction(SIGTTOU, &saved_action, nullptr);
  return result == 0;
}

void take_again() {
  continued = 1;
  if (screen != held || !terminal.have_raw) return;
  if (!set_modes_in_foreground(terminal.raw)) return;
  ttou_held hold;
  lent = 0;
  terminal.enter.write();
  if (newt_resize.sa_handler != SIG_DFL && newt_resize.sa_handler != SIG_IGN) newt_resize.sa_handler(SIGWINCH);
}

void end_on_signal(int sig) {
  if (screen == held) {
    screen = given_back;
    give_back();
    // Also from the background: this is the window's size, put back as the
    // user had it, not a drawing on the shell's screen.
    ttou_held hold;
    terminal.lines.write();
  }
  end_by_signal(sig);
}

void stop_on_signal(int sig) {
  int saved_errno = errno;
  if (screen == held) give_back();
  continued = 0;
  // Stop as the default action does. In a process group that no shell
  // controls (one that nothing would continue) the kernel discards the stop,
  // and the program goes on at once.
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  ::sigaction(sig, &default_action, nullptr);
  ::raise(sig);  // blocked while this handler runs
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  ::sigprocmask(SIG_UNBLOCK, &set, nullptr);  // stopped here until a continue
  ::sigprocmask(SIG_BLOCK, &set, nullptr);
  ::sigaction(sig, &stop_action, nullptr);
  if (!continued) take_again();
  errno = saved_errno;
}

void continue_on_signal(int) {
  int saved_errno = errno;
  take_again();
  errno = saved_errno;
}

// A handler that returns: it must not break off what it interrupted.
struct sigaction resuming(void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_mask = fatal_signal_set();
  action.sa_flags = SA_RESTART;
  return action;
}

}  // namespace

void note_terminal_before_start(const std::string& lines_request) {
  terminal.have_own = ::tcgetattr(STDIN_FILENO, &terminal.own) == 0;
  terminal.lines.append(lines_request.data(), lines_request.size());
}

void hand_over_terminal_on_signals() {
  // newt's screen library turns the terminal's suspend key off, so that
  // Ctrl-Z reaches newt's key reader as a key: it would wait there for the
  // next key. Made a stop again, it never reaches newt.
  SLtty_set_suspend_state(1);
  terminal.have_raw = ::tcgetattr(STDIN_FILENO, &terminal.raw) == 0;
  for (const char* name : {"me", "op", "ve", "ke", "te"}) terminal.leave.append_capability(name);
  for (const char* name : {"ti", "ks", "vi"}) terminal.enter.append_capability(name);

  ::sigaction(SIGWINCH, nullptr, &newt_resize);
  struct sigaction at_start {};
  ::sigaction(SIGTSTP, nullptr, &at_start);
  stop_action = resuming(stop_on_signal);
  if (at_start.sa_handler == SIG_IGN) stop_action.sa_handler = SIG_IGN;
  struct sigaction continue_action = resuming(continue_on_signal);
  ::sigaction(SIGCONT, &continue_action, nullptr);
  ::sigaction(SIGTSTP, &stop_action, nullptr);
  screen = held;
  on_fatal_signals(end_on_signal);
  // newt does not check its own allocations: a fault inside it must not
  // leave the shell without echo or line editing.
  on_fault_signals(end_on_signal);
}

void rearm_terminal_signals() {
  if (screen != held) return;
  ::sigaction(SIGTSTP, &stop_action, nullptr);
  ::sigaction(SIGWINCH, &newt_resize, nullptr);
}

void finish_screen(void (*finish)()) {
  if (screen == given_back) return;
  // A stop or an ending signal now waits until the terminal is given back,
  // and then finds nothing to give.
  sigset_t set = fatal_signal_set();
  sigaddset(&set, SIGTSTP);
  sigaddset(&set, SIGCONT);
  sigset_t saved;
  ::sigprocmask(SIG_BLOCK, &set, &saved);
  finish();
  screen = given_back;
  ::sigprocmask(SIG_SETMASK, &saved, nullptr);
}

}  // namespace nimb

// newt's key reader answers Ctrl-Z (the suspend callback) and Ctrl-L (a
// redraw), and then waits for another key: a form with a timer, such as the
// scan's keyboard poll, would stand still until the user pressed one. The
// program's definition comes before the library's for newt's own calls: it
// takes these two keys itself when they come next, and leaves every other
// key to newt's reader. Ctrl-Z arrives as a key only where the terminal has
// no suspend key (stty susp undef): there it does nothing.
extern "C" __attribute__((visibility("default"))) int newtGetKey(void) {
  static const auto newt_get_key = reinterpret_cast<int (*)()>(::dlsym(RTLD_NEXT, "newtGetKey"));
  constexpr int redraw_key = 0x0c;  // Ctrl-L
  // A terminal that went away is left to newt's reader, which reports it.
  if (!nimb::terminal_gone() && SLang_input_pending(0) > 0) {
    int key = static_cast<int>(SLang_getkey());
    if (key == NEWT_KEY_SUSPEND) return key;
    if (key == redraw_key) {
      SLsmg_touch_lines(0, static_cast<unsigned>(SLtt_Screen_Rows));
      SLsmg_refresh();
      return key;
    }
    if (key != SLANG_GETKEY_ERROR) SLang_ungetkey(static_cast<unsigned char>(key));
  }
  return newt_get_key();
}
