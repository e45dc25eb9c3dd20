#pragma once
// The installed program on a pseudo-terminal of its own: every byte it writes
// is kept, keys go in as bytes, and the terminal can be closed under it.

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <sys/wait.h>
#include <unistd.h>

#include "test_world.h"

namespace test {

class pty_program {
 public:
  /// Starts the world's program with `args` from C:\ on an 80-column
  /// terminal of `rows` rows, TERM=xterm unless `env` says otherwise
  /// ("NAME=value", "NAME" alone removes it). `ignore_hangup` starts it as
  /// nohup does. Without `controlling`, the terminal is not the program's
  /// controlling terminal (started through setsid): /dev/tty cannot be opened.
  /// Without `suspend_key` the terminal has none (stty susp undef): Ctrl-Z is
  /// a byte like any other. `files` puts descriptors onto new files (1 for
  /// standard output, 2 for standard error).
  pty_program(world& w, const std::vector<std::string>& args, const std::vector<std::string>& env = {},
              bool ignore_hangup = false, unsigned short rows = 25, bool controlling = true,
              bool suspend_key = true, const std::vector<std::pair<int, std::string>>& files = {}) {
    std::vector<std::string> words{w.program.string()};
    words.insert(words.end(), args.begin(), args.end());
    std::string spec = w.drives_spec();
    std::string dir = w.drive('C').string();
    winsize size{};
    size.ws_row = rows;
    size.ws_col = 80;
    if (controlling) {
      pid_ = ::forkpty(&master_, nullptr, nullptr, &size);
    } else {
      int slave = -1;
      if (::openpty(&master_, &slave, nullptr, nullptr, &size) != 0) return;
      pid_ = ::fork();
      if (pid_ == 0) {
        // A session of its own with no terminal: the inherited slave is not
        // made the controlling one.
        ::setsid();
        for (int fd : {0, 1, 2}) ::dup2(slave, fd);
        ::close(slave);
        ::close(master_);
      } else {
        ::close(slave);
      }
    }
    if (pid_ == 0) {
      ::setenv("TERM", "xterm", 1);
      ::setenv("NIMB_DRIVES", spec.c_str(), 1);
      ::setenv("TZ", "UTC", 1);
      set_environment(env);
      if (ignore_hangup) ::signal(SIGHUP, SIG_IGN);
      termios modes{};
      if (!suspend_key && ::tcgetattr(STDIN_FILENO, &modes) == 0) {
        modes.c_cc[VSUSP] = _POSIX_VDISABLE;
        ::tcsetattr(STDIN_FILENO, TCSANOW, &modes);
      }
      for (const auto& [fd, path] : files) {
        int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (file < 0 || ::dup2(file, fd) < 0) ::_exit(126);
        ::close(file);
      }
      if (::chdir(dir.c_str()) != 0) ::_exit(127);
      std::vector<char*> argv;
      for (auto& word : words) argv.push_back(word.data());
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
  }

  ~pty_program() {
    if (pid_ > 0 && status_ == unknown) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    close();
  }
  pty_program(const pty_program&) = delete;
  pty_program& operator=(const pty_program&) = delete;

  /// Reads what the program writes until `text` is among it; false after `seconds`.
  bool wait_for(const std::string& text, double seconds = 30) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (out.find(text) == std::string::npos) {
      if (master_ < 0 || std::chrono::steady_clock::now() > end) return false;
      pollfd p{master_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      char buffer[4096];
      ssize_t n = ::read(master_, buffer, sizeof buffer);
      if (n <= 0) return false;  // the program and its terminal are gone
      out.append(buffer, static_cast<size_t>(n));
    }
    return true;
  }

  /// Sends bytes as typed: "\t" Tab, "\r" Enter, "\x1b[B" Down, "\x1bOP" F1.
  void keys(const std::string& bytes) { (void)!::write(master_, bytes.data(), bytes.size()); }

  /// The program's process id.
  pid_t pid() const { return pid_; }

  /// Sends the program a signal.
  void signal(int sig) { ::kill(pid_, sig); }

  /// Closes the terminal's master side: the program's terminal hangs up.
  void close() {
    if (master_ >= 0) ::close(master_);
    master_ = -1;
  }

  /// Reads on until the program ends (when its terminal is still open) and
  /// gives its exit status, 128 + the signal that ended it, or -1 when it is
  /// still running after `seconds` (it is then killed).
  int wait_exit(double seconds = 10) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        wait_for("\x01no such output\x02", 0.2);  // what is left in the terminal
        return status_;
      }
      if (std::chrono::steady_clock::now() > end) return -1;
      if (master_ >= 0)
        wait_for("\x01no such output\x02", 0.05);
      else
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  std::string out;  ///< every byte read from the terminal so far

 private:
  static constexpr int unknown = -2;
  pid_t pid_ = -1;
  int master_ = -1;
  int status_ = unknown;
};

}  // namespace test
