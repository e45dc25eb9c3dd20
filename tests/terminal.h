#pragma once
// The full-screen program run in a tmux pane: keys in, screen text out.

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <sys/types.h>

#include "test_world.h"

namespace test {

/// Asks `done` every 20 ms until it says true; false after `seconds`.
template <class Done>
bool within(double seconds, Done done) {
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

class terminal {
 public:
  /// Starts the world's installed program with `args` in a detached tmux pane
  /// of `cols` x `rows`, from `cwd` (default C:\), with the world's drives and
  /// extra environment entries ("NAME=value"). With `job_control` the pane
  /// runs an interactive shell, and the program is typed into it as a job of
  /// its own: Ctrl-Z stops it and "fg" brings it back.
  terminal(world& w, const std::vector<std::string>& args, const fs::path& cwd = {},
           const std::vector<std::string>& env = {}, int cols = 80, int rows = 25, bool job_control = false);
  ~terminal();
  terminal(const terminal&) = delete;
  terminal& operator=(const terminal&) = delete;

  /// Sends tmux key names, each a word: "Tab", "Enter", "Escape", "F1", "Down",
  /// "Space", or literal text with `literal`.
  void keys(const std::vector<std::string>& names);
  void type(const std::string& text);
  /// Writes `raw` to the program as they stand, in one write, as a terminal
  /// sends a key sequence or a mouse report.
  void bytes(const std::string& raw);

  /// Waits until the program's terminal holds at least `count` bytes that it
  /// has not read (keys typed while it is stopped); false after `seconds`.
  bool wait_unread(size_t count, double seconds = 10) const;

  /// Makes the window, and the pane with it, `cols` x `rows`: the program gets SIGWINCH.
  void resize(int cols, int rows);

  /// The pane's text now, one line per row.
  std::string screen() const;

  /// Waits until the screen shows `text`; false after `seconds`.
  bool wait_for(const std::string& text, double seconds = 10) const;

  /// Waits until `text` is gone from the screen; false after `seconds`.
  bool wait_gone(const std::string& text, double seconds = 10) const;

  /// Waits for the program to end; its exit status (128 + the signal for a
  /// program ended by a signal, as a shell gives it), or -1 after `seconds`.
  int wait_exit(double seconds = 10) const;

  /// The program's process id (not the shell's that runs it); 0 once it has
  /// ended (a stopped program still has one).
  pid_t pid() const;

  /// Sends `sig` to the program (not to the shell that runs it).
  void signal(int sig) const;

  /// The program's state as /proc shows it: 'T' stopped, 'S' sleeping, 'R'
  /// running, 'Z' ended and not yet reaped by the shell; 0 once reaped.
  char state() const;

  /// The program's wait status (WIFSIGNALED, WTERMSIG) once it has ended and
  /// while the shell has not reaped it yet; -1 while it runs, and once reaped.
  int unreaped_status() const;

  /// How often the program has left the processor so far (its context
  /// switches): the count moves only while it runs, so a change after a
  /// continue shows that it has run since.
  long switches() const;

  /// The pane's terminal modes once the program has ended (`stty -a` run in
  /// the pane right after it); empty until then.
  std::string modes() const;

  /// A tmux format expanded for the pane, e.g. "#{cursor_flag}".
  std::string pane(const std::string& format) const;

 private:
  std::string tmux(const std::string& args) const;
  // Writes the modes and the status $s into the files that modes() and wait_exit() read.
  std::string status_command() const;
  std::string socket_;
  bool job_control_ = false;
  mutable bool status_asked_ = false;
};

}  // namespace test
