/*
 * Classifies one engine result for a held file and carries out the counted, logged steps taken on
 * an infected file, so both faces share the same counts and log lines.
 */
#include "core/verdict.h"

#include <clamav.h>

#include "core/engine.h"
#include "core/log.h"
#include "core/quarantine.h"
#include "core/report.h"
#include "runtime/held_file.h"

namespace nimb {

verdict scan_held_file(const dos::held_file* file, const char* path, const char* shown) {
  // A file that could not be opened becomes a scan error with the library's open-failure code.
  if (!file) return {verdict::error, nullptr, CL_EOPEN};
  const char* name = nullptr;
  int r = scan_file(*file, path, &name);
  switch (r) {
    case CL_CLEAN: return {verdict::clean, nullptr, r};
    case CL_VIRUS: return {verdict::infected, name, r};
    case scan_not_whole:
      log_line("Could not scan \"%s\" whole (%s)\n", shown, name);
      return {verdict::not_whole, name, r};
    default: return {verdict::error, nullptr, r};
  }
}

void record_infection(const char* shown, const char* virus_name) {
  ++viruses_found;
  log_line("Found the virus \"%s\" in \"%s\"\n", virus_name, shown);
}

void record_unreadable(const char* shown, const char* reason) {
  log_line("Could not read \"%s\": %s\n", shown, reason);
}

action_outcome act_on_infected(const char* shown, const dos::held_file& file, infected_action action) {
  if (action == infected_action::quarantine_and_remove) {
    log_line("Attempting to quarrantine \"%s\"\n", shown);
    // Removal follows only a successful copy, so a failed quarantine leaves the infected file in
    // place.
    if (quarantine_file(file) != 0) return action_outcome::not_copied;
  }
  log_line("Attempting to remove \"%s\"\n", shown);
  if (!file.remove()) return action_outcome::not_removed;
  // Counts only removals that succeeded.
  ++viruses_removed;
  return action_outcome::removed;
}

}  // namespace nimb
