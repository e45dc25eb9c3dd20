#pragma once
// Quarantine: copies of infected files in the hidden quarantine directory.

#include <sys/stat.h>

namespace nimb {

/// Copies the file into quarantine_dir under its base name, or the base name
/// with ".000" to ".999" when that is taken. The copy is on stable storage
/// before 0 is returned; a failed copy leaves nothing behind. The file itself
/// is never touched. 0 done; -1 no base name; -2 no free name; -3 the copy failed.
int quarantine_file(const char* path);

/// Removes the quarantine copy that is being written, if any, so that a signal
/// that ends the process leaves no half-written copy. Async-signal-safe.
void discard_partial_copy();

/// Deletes every regular file below quarantine_dir, printing "Removed %s\n" for
/// each; directories stay. Always 0.
int clean_quarantine();

/// The walk's callback for clean_quarantine; always 0.
int remove_quarantined_file(char* path, const struct stat* status, int flag);

}  // namespace nimb
