#include "core/startup.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <new>

#include <fcntl.h>
#include <unistd.h>

#include "core/command_line.h"
#include "core/drive_list.h"
#include "core/engine.h"
#include "core/options.h"
#include "core/quarantine.h"
#include "core/switches.h"
#include "runtime/dos_path.h"
#include "runtime/errors.h"
#include "runtime/files.h"
#include "runtime/walk.h"
#include "tui/full_screen.h"

namespace nimb {

std::vector<std::string> targets;
bool targets_are_drive_list = false;
std::string program_path;
std::string program_dir;
std::string options_file_path;
std::string quarantine_dir;
std::string help_file_path;
std::string log_file_path;

namespace {

const char drive_root_template[] = "A:\\";

// The standard error the program was started with: the stream itself goes to
// the log or the null device, but a failure of the run is the caller's to see.
int original_stderr = -1;

// The words that are no switches, else the drive list under /A or /L, else the
// root of the current drive. A non-zero result ends the run with that status.
int collect_targets(int argc, char** argv, const std::vector<bool>& is_switch) {
  for (int i = 1; i < argc; ++i) {
    if (is_switch[static_cast<size_t>(i)]) continue;
    targets.emplace_back(argv[i]);
    normalize_path(targets.back());
  }
  if (!targets.empty()) return 0;
  if (switches & (SW_A | SW_L)) {
    targets = list_drives((switches & SW_L) ? 0 : drives_net);
    if (targets.empty()) {
      std::printf("No matching drives to scan.\n");
      return 2;
    }
    targets_are_drive_list = true;
    return 0;
  }
  std::string root = drive_root_template;
  root[0] = static_cast<char>(root[0] + dos::getdisk());
  targets.push_back(root);
  return 0;
}

void derive_names(char* program) {
  program_path = dos::strlwr(program);
  program_dir = dos::dirname(program_path.c_str());
  if (program_dir.empty()) program_dir = ".";
  options_file_path = derived_name(program_path, ".ini");
  quarantine_dir = derived_name(program_path, ".000");
  help_file_path = derived_name(program_path, ".hlp");
  log_file_path = (switches & SW_LOG) ? derived_name(program_path, ".log") : "NUL";
}

// What main decides, before standard output is checked.
int dispatch(int argc, char** argv) {
  std::vector<bool> is_switch(static_cast<size_t>(argc), false);
  for (int i = 1; i < argc; ++i) {
    auto bits = parse_switch_word(argv[i], switch_table);
    if (!bits) {
      print_usage(0);
      return 2;
    }
    switches |= *bits;
    is_switch[static_cast<size_t>(i)] = *bits != 0;
  }
  if (!(switches & SW_V)) std::printf("Nimbro Anti-Virus 0.2.1\n");
  if (switches & SW_VIDEO) {
    print_usage(1);
    return 100;
  }

  try {
    if (int status = collect_targets(argc, argv, is_switch)) return status;
    derive_names(argv[0]);
  } catch (const std::bad_alloc&) {
    std::printf("Out of Memory!\n");
    return 2;
  }

  if (dos::access(quarantine_dir.c_str(), dos::D_OK) != 0) {
    // Another run started at the same time may have made it meanwhile.
    if (dos::mkdir(quarantine_dir.c_str(), 0200) != 0 && dos::access(quarantine_dir.c_str(), dos::D_OK) != 0) {
      std::printf("Coult not open or create quarantine directory: %s.\n", quarantine_dir.c_str());
      return 2;
    }
    dos::_chmod(quarantine_dir.c_str(), 1, dos::attr_directory | dos::attr_hidden);
  }
  // Quarantined copies are kept, not scanned: a walk under /C would delete them.
  dos::ftw_pass_over(quarantine_dir.c_str(), dos::last_link::refuse);

  read_options();
  original_stderr = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
  // A log that cannot be opened loses what would have gone into it.
  if (!dos::freopen(log_file_path.c_str(), (switches & SW_LOG_OVERWRITE) ? "w" : "a", stderr))
    dos::freopen("NUL", "a", stderr);
  std::setbuf(stderr, nullptr);
  // Nor the log, this run's or an earlier one's: it holds the names the scan
  // wrote, and a hostile name can make it match a signature.
  dos::ftw_pass_over(derived_name(program_path, ".log").c_str(), dos::last_link::follow);

  int result;
  if (switches & SW_V) {
    std::printf("0.2.1-%s\n", library_version());
    result = 0;
  } else if (switches & SW_QC) {
    result = clean_quarantine();
  } else if (switches & SW_P) {
    result = run_command_line();
  } else {
    result = start_full_screen();
  }

  if (option_table[opt_auto_save].value) write_options();
  return result;
}

}  // namespace

std::string derived_name(const std::string& program, const char* extension) {
  // Only the program's own name counts: a ".exe" in a directory's name would
  // put the program's files, the quarantine among them, in a folder above.
  size_t name = static_cast<size_t>(dos::basename(program.c_str()) - program.c_str());
  size_t at = program.find(".exe", name);
  if (at == std::string::npos) return program + extension;
  return program.substr(0, at) + extension;
}

void prepare_process() {
  // An open takes the lowest free number, so each fills the one found closed.
  for (int fd = 0; fd <= 2; ++fd)
    if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) ::open("/dev/null", O_RDONLY);
  std::signal(SIGXFSZ, SIG_IGN);
}

void tell_caller(std::string_view message) {
  (void)dos::write_all(original_stderr >= 0 ? original_stderr : STDERR_FILENO, message.data(), message.size());
}

bool output_failed() { return std::ferror(stdout) != 0; }

int main(int argc, char** argv) {
  int result = dispatch(argc, argv);
  errno = 0;
  if (std::fflush(stdout) == 0 && !output_failed()) return result;
  int error = errno;
  std::string message = "nimb: cannot write to standard output";
  if (error) message += ": " + dos::strerror(error);
  message += "\n";
  tell_caller(message);
  return 2;
}

}  // namespace nimb
