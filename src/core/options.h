#pragma once
// The thirteen on/off options and the options file that keeps them.

namespace nimb {

struct option_entry {
  const char* label;  ///< 25 characters, as the options dialog shows it
  char value;         ///< 0 or 1
};

constexpr int option_count = 13;

/// Indexes of the options that other modules read.
enum option_index : int {
  opt_fast_detection = 0,
  opt_auto_save = 1,
  opt_detection_only = 2,
  opt_check_all_files = 3,
  opt_anti_stealth = 4,
  opt_prompt_while_detect = 5,
  opt_create_report = 6,
  opt_create_backup = 7,
  opt_disable_alarm = 8,
  opt_new_floppies = 9,
  opt_new_checksums = 10,
  opt_verify_integrity = 11,
  opt_db_notemp = 12,
};

/// The options with their labels and current values.
extern option_entry option_table[option_count];

/// The options-file keys, in table order.
extern const char* const option_keys[option_count];

/// Writes every option to options_file_path in the 15-line form, replacing the
/// file whole, or rewriting it in place where no new file can be made beside
/// it; a file that cannot be written is passed over silently. SIGHUP, SIGINT
/// and SIGTERM wait until it is done.
void write_options();

/// Loads the options from options_file_path. A missing or bad file is rewritten
/// from memory; entries read before a bad one keep the file's values.
void read_options();

}  // namespace nimb
