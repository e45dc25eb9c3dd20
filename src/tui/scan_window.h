#pragma once
// The scan of the full-screen interface.

namespace nimb {

/// Scans every target, each in a "Scanning" window with a progress bar.
/// `clean` 1 makes removal the default action for a virus.
void scan_with_dialogs(int clean);

/// The name box's text: the current file's path, then blanks up to column 512.
extern char scan_name_buffer[513];

/// Puts `path` into scan_name_buffer over 512 blanks. A path longer than 512
/// characters is cut at column 512.
void fill_scan_name_buffer(const char* path);

/// What the scan does with an infected file: ask, quarantine, remove, or only tell.
enum class virus_action { prompt, quarantine, remove, report };

/// The action that the options, the switches and `clean` choose for a virus.
virus_action action_for_virus(int clean);

}  // namespace nimb
