#include "core/command_line.h"

#include <cstdio>
#include <memory>

#include <sys/select.h>

#include "core/drive_list.h"
#include "core/engine.h"
#include "core/extensions.h"
#include "core/log.h"
#include "core/options.h"
#include "core/printable.h"
#include "core/quarantine.h"
#include "core/report.h"
#include "core/startup.h"
#include "core/verdict.h"
#include "core/switches.h"
#include "runtime/console.h"
#include "runtime/errors.h"
#include "runtime/files.h"
#include "runtime/held_file.h"
#include "runtime/walk.h"

namespace nimb {

namespace {

// Whether any target of this run held an infected file; the report counters
// are set back per target and cannot tell.
bool infection_seen = false;

// Whether a walk passed over a place it could not read, or a file whose scan
// failed: the run went on, and still ends with 2.
bool failure_seen = false;

void show_text_file() {
  std::string path = dos::dirname(program_path.c_str()) + "\\nimb.txt";
  log_line("Trying to read and display %s\n", path.c_str());
  std::FILE* file = dos::fopen(path.c_str(), "r");
  if (!file) return;
  // Copied as read, never interpreted; a NUL byte does not end the text.
  char buffer[512];
  size_t count;
  while ((count = std::fread(buffer, 1, sizeof buffer, file)) > 0) std::fwrite(buffer, 1, count, stdout);
  std::fclose(file);
}

// Under /Q and /C the copy and the removal reach the very file that was
// scanned, through `file`; `shown` is what the user reads.
void handle_infected(const char* shown, const dos::held_file& file, const char* name) {
  record_infection(shown, name);
  infection_seen = true;
  if (switches & SW_F) std::printf("%s is ", shown);
  std::printf("INFECTED with %s\n", name);
  if (!option_table[opt_disable_alarm].value) dos::bell();
  if (!(switches & (SW_Q | SW_C))) return;
  action_outcome outcome = act_on_infected(
      shown, file, (switches & SW_Q) ? infected_action::quarantine_and_remove : infected_action::remove);
  // Under /Q the bit tells whether the last copy succeeded.
  if (switches & SW_Q) {
    if (outcome == action_outcome::not_copied)
      switches &= ~SW_C;
    else
      switches |= SW_C;
  }
  switch (outcome) {
    case action_outcome::removed: std::printf("Removed %s\n", shown); break;
    case action_outcome::not_copied: std::printf("Could not quarrantine %s\n", shown); break;
    case action_outcome::not_removed: dos::perror("Could not remove"); break;
  }
}

// A place that a walk could not read, or a target directory: named in both
// modes, in the form of a scan error's line, with the host's reason.
void name_unreadable(const char* path, int error) {
  std::string buffer;
  const char* shown = printable(path, buffer);
  std::string reason = dos::strerror(error);
  record_unreadable(shown, reason.c_str());
  std::printf("Scanning %s: Virus scanning error: %s\n", shown, reason.c_str());
}

// One regular file: the cheap checks on its path first, then `open` holds it
// (true when it did) and it is scanned and acted on through that. `walked`:
// the walk met it, rather than the user naming it.
template <class Open>
int scan_regular_file(char* path, bool walked, Open open) {
  normalize_path(path);
  if (!is_scan_candidate(path)) return 0;
  dos::held_file file;
  bool opened = open(file);
  // Listed, and gone by now (files come and go on a live system): there is
  // nothing to scan and nothing to tell.
  if (!opened && walked && dos::is_gone(errno)) return 0;
  std::string buffer;
  const char* shown = printable(path, buffer);
  log_line("Scanning \"%s\"\n", shown);
  if (!(switches & SW_F)) std::printf("Scanning %s: ", shown);
  verdict v = scan_held_file(opened ? &file : nullptr, path, shown);
  switch (v.kind) {
    case verdict::clean:
      if (!(switches & SW_F)) std::fputs("Clean\n", stdout);
      ++files_checked;
      break;
    case verdict::infected:
      handle_infected(shown, file, v.name);
      ++files_checked;
      break;
    case verdict::not_whole:
      // No verdict: not counted, nothing done to the file, and the run goes on.
      if (switches & SW_F) std::printf("%s is ", shown);
      std::printf("NOT SCANNED WHOLE (%s)\n", v.name);
      break;
    case verdict::error:
      log_line("An error occured while scanning \"%s\"\n", shown);
      std::printf("Virus scanning error: %s\n", error_text(v.code));
      // One file of a tree must not keep the rest from being scanned; a
      // target the user named ends the run.
      if (!walked) return -1;
      failure_seen = true;
      break;
  }
  // Output that no longer reaches the user ends the run, unseen actions too.
  return output_failed() ? -1 : 0;
}

}  // namespace

int scan_one_file(char* path, const struct stat*, int flag) {
  const dos::ftw_entry_info* entry = dos::ftw_entry();
  if (flag == dos::FTW_DNR) {
    normalize_path(path);
    name_unreadable(path, entry->error);
    // The start is a target the user named: it ends the run.
    if (entry->name.empty()) return -1;
    failure_seen = true;
    return output_failed() ? -1 : 0;
  }
  if (flag != dos::FTW_F) return 0;
  // A walked file is opened in the directory the walk holds; a target as named.
  return scan_regular_file(path, entry != nullptr, [path, entry](dos::held_file& file) {
    return entry ? file.open_in(entry->dir, entry->name) : file.open_target(path);
  });
}

int scan_targets(std::vector<std::string>& list) {
  leave_target_drives_to_their_scan(list, targets_are_drive_list);
  for (std::string& target : list) {
    // A target is looked up once: a directory is walked from the handle that
    // told it is one, a file scanned through the one opened here.
    dos::held_dir dir;
    dos::held_file file;
    int kind = dos::open_target_dir(target.c_str(), dir);
    int open_error = errno;
    bool opened = kind == 0 && file.open_target(target.c_str());
    if (kind == 0 && !opened) open_error = errno;
    std::string buffer;
    if (kind > 0 ? in_quarantine(dir.fd.get()) : opened && in_quarantine(file.dir())) {
      std::printf(skipped_quarantine_text, printable(target.c_str(), buffer));
      std::fputc('\n', stdout);
      continue;
    }
    // The drives of a drive list come from the mount table, where any user
    // can put a file system: one that cannot be read is named and passed
    // over, as a place in a tree is. A target the user named ends the run.
    if (kind < 0 || (kind == 0 && !opened && targets_are_drive_list)) {
      name_unreadable(target.c_str(), open_error);
      if (!targets_are_drive_list) return -1;
      failure_seen = true;
      continue;
    }
    int r = kind > 0 ? dos::ftw_at(dir, target.c_str(), scan_one_file)
                     : scan_regular_file(target.data(), false, [&](dos::held_file& held) {
                         held = std::move(file);
                         return opened;
                       });
    if (r != 0) return r;
    if ((switches & SW_REPORT) && write_report(target.c_str()) < 0)
      std::printf("Error creating report file for %s.\n", printable(target.c_str(), buffer));
    files_checked = viruses_removed = viruses_found = 0;
  }
  return 0;
}

int run_command_line() {
  log_line("Loading database...\n");
  if (int r = load_database()) {
    std::printf("Virus database load error: %s\n", error_text(r));
    return 2;
  }
  if (switches & SW_TEXT_FILE) show_text_file();
  if (scan_targets(targets) != 0 || failure_seen) return 2;
  if (!infection_seen) return 0;
  return (switches & SW_TEXT_FILE) ? 86 : 1;
}

int key_pending() {
  fd_set read_set;
  FD_ZERO(&read_set);
  FD_SET(0, &read_set);
  timeval timeout{0, 0};
  return ::select(1, &read_set, nullptr, nullptr, &timeout);
}

}  // namespace nimb
