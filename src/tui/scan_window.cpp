#include "tui/scan_window.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <newt.h>

#include "core/drive_list.h"
#include "core/engine.h"
#include "core/log.h"
#include "core/options.h"
#include "core/printable.h"
#include "core/quarantine.h"
#include "core/report.h"
#include "core/startup.h"
#include "core/switches.h"
#include "core/verdict.h"
#include "runtime/errors.h"
#include "runtime/files.h"
#include "runtime/held_file.h"
#include "tui/file_lists.h"
#include "tui/newt_handles.h"
#include "tui/message_box.h"
#include "tui/screen_failure.h"

namespace nimb {

char scan_name_buffer[513];

void fill_scan_name_buffer(const char* path) {
  constexpr size_t columns = sizeof scan_name_buffer - 1;
  std::memset(scan_name_buffer, ' ', columns);
  scan_name_buffer[columns] = '\0';
  size_t length = std::strlen(path);
  std::memcpy(scan_name_buffer, path, length < columns ? length : columns);
}

virus_action action_for_virus(int clean) {
  if (option_table[opt_prompt_while_detect].value) return virus_action::prompt;
  if (option_table[opt_create_backup].value || (switches & SW_Q)) return virus_action::quarantine;
  if ((switches & SW_C) || clean == 1) return virus_action::remove;
  return virus_action::report;
}

namespace {

void error_box(const char* format, const char* argument) { win_message("Error", "OK", format, argument); }

// The directories from the target down to that of the listed file being
// scanned, each held open. The list is in walk order, depth first, so the
// files below a directory follow each other: once the list has left it, it
// never comes back. Each directory is thus opened once, from its parent, and
// no more are open than the tree is deep.
struct listed_dirs {
  std::vector<std::string> names;  // one per level below the target
  std::vector<dos::unique_fd> fds;
};

// The open directory at `below` (names joined with '/'; "" for the target),
// or -1 when it cannot be opened.
int open_listed_dir(std::string_view below, listed_dirs& dirs) {
  size_t level = 0;
  for (size_t start = 0; start < below.size(); ++level) {
    size_t end = std::min(below.find('/', start), below.size());
    std::string_view name = below.substr(start, end - start);
    start = end + 1;
    if (level < dirs.names.size() && dirs.names[level] == name) continue;
    // The list has left the directories held below this level for good.
    dirs.names.resize(level);
    dirs.fds.resize(level);
    dos::unique_fd fd = dos::open_dir_below(level ? dirs.fds[level - 1].get() : scan_list_root.fd.get(), name);
    if (!fd) return -1;
    dirs.names.emplace_back(name);
    dirs.fds.push_back(std::move(fd));
  }
  dirs.names.resize(level);
  dirs.fds.resize(level);
  return level ? dirs.fds[level - 1].get() : scan_list_root.fd.get();
}

// Opens a listed file where the list's walk found it, below the target held
// since; a target that is itself the file is the one the list holds.
bool open_listed(size_t slot, const char* path, listed_dirs& dirs, dos::held_file& file) {
  if (!scan_list_root.fd) {
    if (scan_list_file.fd() < 0) return file.open_target(path);
    file = std::move(scan_list_file);
    return true;
  }
  std::string_view below = scan_list_below[slot];
  size_t slash = below.rfind('/');
  std::string_view parent = slash == std::string_view::npos ? std::string_view() : below.substr(0, slash);
  int dir = open_listed_dir(parent, dirs);
  return dir >= 0 && file.open_in(dir, below.substr(slash + 1));
}

// The copy and the removal reach the very file that was scanned, through
// `file`, whatever its path names by now; `path` is what the user reads.
void act(const char* path, const dos::held_file& file, infected_action action) {
  switch (act_on_infected(path, file, action)) {
    case action_outcome::removed: log_line("Removed \"%s\"\n", path); break;
    case action_outcome::not_copied: error_box("Could not quarrantine \"%s\"", path); break;
    case action_outcome::not_removed: error_box("Could not clean \"%s\"", path); break;
  }
}

void handle_virus(const char* path, const dos::held_file& file, const char* virus_name, int clean) {
  if (!option_table[opt_disable_alarm].value) newtBell();
  record_infection(path, virus_name);
  switch (action_for_virus(clean)) {
    case virus_action::prompt:
      // Only the button pressed acts: Escape, F12 or an unknown key is Ignore.
      switch (win_ternary("Virus", "Ignore", "Quarrantine", "Clean",
                          "\"%s\" is infected with \"%s\".  What action should be taken?", path, virus_name)) {
        case 2: act(path, file, infected_action::quarantine_and_remove); break;
        case 3: act(path, file, infected_action::remove); break;
        default: break;
      }
      break;
    case virus_action::quarantine: act(path, file, infected_action::quarantine_and_remove); break;
    case virus_action::remove: act(path, file, infected_action::remove); break;
    case virus_action::report:
      win_message("Virus", "OK", "\"%s\" is infected with \"%s\"", path, virus_name);
      break;
  }
}

void scan_target(const char* target, int clean) {
  files_checked = viruses_found = viruses_removed = 0;

  window_guard window(40, 18, "Scanning");  // one per target
  // However the target ends, the menu that follows holds nothing of it: a
  // drive just scanned can be unmounted.
  struct list_releaser {
    ~list_releaser() { release_file_list(); }
  } releaser;
  form_ptr form(newtForm(nullptr, nullptr, 0));
  newtComponent status = newtTextbox(0, 0, 40, 2, NEWT_FLAG_WRAP);
  newtFormAddComponent(form.get(), status);
  newtTextboxSetText(status, "Reading File/Directory Information");
  newtDrawForm(form.get());
  newtRefresh();

  std::string target_buffer;
  const char* shown_target = printable(target, target_buffer);
  dos::glob_t* list = build_file_list(target, 1);
  if (!list) {
    error_box("Could not read \"%s\"", shown_target);
    return;
  }
  int held = scan_list_root.fd ? scan_list_root.fd.get() : scan_list_file.dir();
  if (held >= 0 && in_quarantine(held)) {
    error_box(skipped_quarantine_text, shown_target);
    return;
  }
  // What the walk could not read is told; the rest of the target is scanned.
  for (const unreadable_place& place : scan_list_unreadable) {
    std::string buffer;
    const char* shown = printable(place.path.c_str(), buffer);
    record_unreadable(shown, dos::strerror(place.error).c_str());
    error_box("Could not read \"%s\"", shown);
  }

  newtTextboxSetText(status, "Loading the virus database...");
  newtRefresh();
  if (int r = load_database()) {
    if (r == database_not_trusted)
      win_message("Error", "OK", "Could not load virus database: %s", error_text(r));
    else
      win_message("Error", "OK", "Could not load virus database");
    return;
  }

  form.reset();
  newtComponent scale = newtScale(0, 12, 40, scan_total_bytes);
  newtComponent name_box = newtTextbox(0, 0, 40, 7, NEWT_FLAG_WRAP);
  newtComponent cancel = newtButton(15, 14, "Cancel");
  form.reset(newtForm(nullptr, nullptr, 0));
  newtFormAddComponents(form.get(), name_box, cancel, scale, nullptr);
  newtFormSetTimer(form.get(), 50);
  newtFormAddHotKey(form.get(), 27);
  newtDrawForm(form.get());
  newtRefresh();
  uint64_t bytes_done = 0;

  bool stopped_at_error = false;
  listed_dirs directories;
  for (size_t slot = 0; slot < list->gl_pathc; ++slot) {
    const char* path = list->gl_pathv[slot].c_str();
    dos::held_file file;
    bool opened = open_listed(slot, path, directories, file);
    // Listed, and gone by now (files come and go on a live system): there is
    // nothing to scan and nothing to tell.
    if (!opened && scan_list_root.fd && dos::is_gone(errno)) continue;
    std::string buffer;
    const char* shown = printable(path, buffer);
    fill_scan_name_buffer(shown);
    newtTextboxSetText(name_box, scan_name_buffer);
    newtRefresh();
    log_line("Scanning \"%s\".\n", shown);

    // The keyboard is read only here, between files.
    newtExitStruct exit_record{};
    run_form(form.get(), &exit_record);
    if (exit_record.reason != newtExitStruct::NEWT_EXIT_TIMER && win_choice("Abort", "No", "Yes", "Really Abort?") == 2)
      break;

    uint32_t size = opened ? clamp_size(file.status().st_size) : 0;
    verdict v = scan_held_file(opened ? &file : nullptr, path, shown);
    if (v.kind == verdict::infected) {
      handle_virus(shown, file, v.name, clean);
    } else if (v.kind == verdict::not_whole) {
      win_message("Error", "OK", "Could not scan \"%s\" whole (%s)", shown, v.name);
    } else if (v.kind == verdict::error &&
               // Only "No" stops the target: a stray key must not leave the rest unscanned.
               win_choice("Error", "Yes", "No", "An error occured while scanning \"%s\".  Continue Scanning?", shown) == 2) {
      ++files_checked;
      stopped_at_error = true;
      break;
    }
    ++files_checked;
    bytes_done += size;
    newtScaleSet(scale, bytes_done);
    newtRefresh();
  }

  if ((switches & SW_REPORT) && !stopped_at_error && write_report(target) < 0)
    error_box("Could not create report file for %s", shown_target);
}

}  // namespace

void scan_with_dialogs(int clean) {
  leave_target_drives_to_their_scan(targets, targets_are_drive_list);
  for (size_t index = 0; index < targets.size(); ++index) scan_target(targets[index].c_str(), clean);
}

}  // namespace nimb
