#include "terminal.h"

#include <array>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace test {

namespace {

std::string quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// The fields of /proc/PID/stat from the state on (field 3): the name before
// them may hold blanks and parentheses.
std::vector<std::string> stat_fields(pid_t program) {
  std::vector<std::string> fields;
  if (program <= 0) return fields;
  std::string stat = read_file("/proc/" + std::to_string(program) + "/stat");
  size_t end = stat.rfind(") ");
  if (end == std::string::npos) return fields;
  std::istringstream rest(stat.substr(end + 2));
  for (std::string field; rest >> field;) fields.push_back(field);
  return fields;
}

}  // namespace

terminal::terminal(world& w, const std::vector<std::string>& args, const fs::path& cwd,
                   const std::vector<std::string>& env, int cols, int rows, bool job_control)
    : job_control_(job_control) {
  static int counter = 0;
  std::string socket_name = "tmux-";
  socket_name += std::to_string(::getpid());
  socket_name += '-';
  socket_name += std::to_string(counter++);
  socket_ = (w.root / socket_name).string();
  std::string command = "cd ";
  command += quote(cwd.empty() ? w.drive('C').string() : cwd.string());
  command += " && env TERM=xterm TZ=UTC NIMB_DRIVES=";
  command += quote(w.drives_spec());
  auto add_word = [&](const std::string& word) {
    command += ' ';
    command += quote(word);
  };
  for (const auto& e : env) add_word(e);
  add_word(w.program.string());
  for (const auto& a : args) add_word(a);
  // The pane must outlive the program so that its last screen and status can be read.
  std::string config = socket_ + ".conf";
  std::ofstream(config) << "set -g remain-on-exit on\nset -g status off\n";
  std::string size = " -x " + std::to_string(cols) + " -y " + std::to_string(rows) + " ";
  if (job_control) {
    // The shell's line after the program writes the status (wait_exit): a
    // list typed with it would go on as soon as the program stopped.
    tmux("-f " + quote(config) + " new-session -d" + size + quote("env PS1='$ ' bash --norc --noprofile -i"));
    // The prompt, "$ " (the pane's text comes without trailing blanks).
    within(10, [&] { return screen().find('$') != std::string::npos; });
    type(command);
    keys({"Enter"});
    return;
  }
  // tmux may report a dead pane before it has reaped the program, so the
  // status is taken from the shell instead, after the modes it left. The pane
  // then stays alive: tmux shows a dead pane's cursor as hidden.
  command += "; s=$?; " + status_command() + "; exec sleep 3600";
  tmux("-f " + quote(config) + " new-session -d" + size + quote(command));
}

std::string terminal::status_command() const {
  return "stty -a > " + quote(socket_ + ".modes") + " 2>&1; echo $s > " + quote(socket_ + ".status");
}

terminal::~terminal() { tmux("kill-server"); }

std::string terminal::tmux(const std::string& args) const {
  std::string command = "tmux -S " + quote(socket_) + " " + args + " 2>/dev/null";
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    std::array<char, 4096> buffer;
    size_t n;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), p)) > 0) out.append(buffer.data(), n);
    ::pclose(p);
  }
  return out;
}

void terminal::keys(const std::vector<std::string>& names) {
  for (const auto& k : names) tmux("send-keys " + quote(k));
}

void terminal::type(const std::string& text) { tmux("send-keys -l " + quote(text)); }

void terminal::bytes(const std::string& raw) {
  std::string hex;
  char byte[4];
  for (unsigned char c : raw) {
    std::snprintf(byte, sizeof byte, " %02x", c);
    hex += byte;
  }
  tmux("send-keys -H" + hex);
}

bool terminal::wait_unread(size_t count, double seconds) const {
  std::string tty = pane("#{pane_tty}");
  int fd = ::open(tty.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return false;
  bool there = within(seconds, [&] {
    int unread = 0;
    return ::ioctl(fd, FIONREAD, &unread) == 0 && static_cast<size_t>(unread) >= count;
  });
  ::close(fd);
  return there;
}

void terminal::resize(int cols, int rows) {
  tmux("resize-window -x " + std::to_string(cols) + " -y " + std::to_string(rows));
}

std::string terminal::screen() const { return tmux("capture-pane -p"); }

bool terminal::wait_for(const std::string& text, double seconds) const {
  return within(seconds, [&] { return screen().find(text) != std::string::npos; });
}

bool terminal::wait_gone(const std::string& text, double seconds) const {
  return within(seconds, [&] { return screen().find(text) == std::string::npos; });
}

int terminal::wait_exit(double seconds) const {
  std::string status;
  bool ended = within(seconds, [&] {
    if (job_control_ && !status_asked_ && pid() == 0) {
      // The shell is back at its prompt: $? is the program's status.
      status_asked_ = true;
      tmux("send-keys -l " + quote("s=$?; " + status_command()));
      tmux("send-keys Enter");
    }
    status = read_file(socket_ + ".status");
    return !status.empty() && status.back() == '\n';
  });
  return ended ? std::stoi(status) : -1;
}

pid_t terminal::pid() const {
  // The pane's shell runs the program as its one child.
  std::string shell = pane("#{pane_pid}");
  if (shell.empty()) return 0;
  std::string children = read_file("/proc/" + shell + "/task/" + shell + "/children");
  return static_cast<pid_t>(std::atoi(children.c_str()));
}

void terminal::signal(int sig) const {
  if (pid_t program = pid(); program > 0) ::kill(program, sig);
}

char terminal::state() const {
  std::vector<std::string> fields = stat_fields(pid());
  return fields.empty() ? 0 : fields[0][0];
}

int terminal::unreaped_status() const {
  // The exit code is field 52.
  std::vector<std::string> fields = stat_fields(pid());
  if (fields.size() < 50 || fields[0] != "Z") return -1;
  return std::atoi(fields[49].c_str());
}

long terminal::switches() const {
  pid_t program = pid();
  if (program <= 0) return -1;
  std::string status = read_file("/proc/" + std::to_string(program) + "/status");
  long count = 0;
  for (const char* field : {"\nvoluntary_ctxt_switches:", "\nnonvoluntary_ctxt_switches:"}) {
    size_t at = status.find(field);
    if (at == std::string::npos) return -1;
    count += std::atol(status.c_str() + at + std::strlen(field));
  }
  return count;
}

std::string terminal::modes() const { return read_file(socket_ + ".modes"); }

std::string terminal::pane(const std::string& format) const {
  std::string out = tmux("display -p " + quote(format));
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

}  // namespace test
