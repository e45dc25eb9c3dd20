#pragma once
// Quarantine: copies of infected files in the hidden quarantine directory.

#include <sys/stat.h>

namespace dos {
class held_file;
struct held_dir;
}  // namespace dos

namespace nimb {

/// Opens quarantine_dir when it may be used: a real directory (not a link)
/// owned by this user. False, with errno set, otherwise.
bool open_quarantine_dir(dos::held_dir& out);

/// Copies the held file (found at the DOS path `path`) into quarantine_dir
/// under the path's base name, or the base name with ".000" to ".999" when
/// that is taken (regardless of case) or appears meanwhile. The copy is made
/// exclusively, private to the owner (0600), and is on stable storage before 0
/// is returned; a failed copy leaves nothing behind. The file itself is never
/// touched. 0 done; -1 no base name; -2 no free name; -3 the copy failed (also
/// when the quarantine directory may not be used).
int quarantine_file(const char* path, const dos::held_file& file);

/// The same for the file that a DOS target names.
int quarantine_file(const char* path);

/// Removes the quarantine copy that is being written, if any, so that a signal
/// that ends the process leaves no half-written copy. Async-signal-safe.
void discard_partial_copy();

/// Deletes every regular file below quarantine_dir, printing "Removed %s\n" for
/// each; directories stay. A quarantine directory that may not be used (see
/// open_quarantine_dir) is left alone. Always 0.
int clean_quarantine();

/// The walk's callback for clean_quarantine; always 0.
int remove_quarantined_file(char* path, const struct stat* status, int flag);

}  // namespace nimb
