#pragma once
// One scanned file, written once for both faces: the engine's verdict on a
// held file, and the actions on an infected one. The faces keep their own
// texts, prompts and counts.

namespace dos {
class held_file;
}

namespace nimb {

/// What the engine made of one file.
struct verdict {
  enum kind_t { clean, infected, not_whole, error };
  kind_t kind;
  /// infected: the virus name; not_whole: the limit, in plain words.
  const char* name;
  /// error: the library's result code.
  int code;
};

/// Scans a held file (null: it could not be opened, a scan error
/// "Can't open file or directory") and classifies the result. Only a named
/// signature makes a file infected, and only a file the engine read is clean:
/// one it never started on is a scan error ("Can't create temporary
/// directory", see scan_file). A file not scanned whole is logged here
/// ("Could not scan ... whole") and is neither clean nor infected: the command
/// line leaves it out of files_checked, the scan window counts it, as it
/// counts every file it scans. `path` is the DOS path, `shown` what the user
/// and the log read.
verdict scan_held_file(const dos::held_file* file, const char* path, const char* shown);

/// Counts an infected file (viruses_found) and logs what was found in it.
void record_infection(const char* shown, const char* virus_name);

/// Logs a place that a walk could not read and passed over, with the reason.
void record_unreadable(const char* shown, const char* reason);

/// What is done to an infected file.
enum class infected_action {
  quarantine_and_remove,  ///< copied into quarantine, then removed once the copy is there
  remove,                 ///< removed
};

/// How an action on an infected file ended.
enum class action_outcome {
  removed,      ///< the file is gone (and copied first, when asked)
  not_copied,   ///< the copy failed, so the file stays
  not_removed,  ///< the removal failed (errno set), so the file stays
};

/// Acts on the infected file that was scanned, through `file`, logging each
/// attempt ("Attempting to quarrantine ...", "Attempting to remove ...");
/// counts a removal in viruses_removed. The faces tell the outcome.
action_outcome act_on_infected(const char* shown, const dos::held_file& file, infected_action action);

}  // namespace nimb
