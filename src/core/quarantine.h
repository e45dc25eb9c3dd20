#pragma once
// Quarantine: copies of infected files in the hidden quarantine directory.

#include <sys/stat.h>

namespace dos {
class held_file;
struct held_dir;
}  // namespace dos

namespace nimb {

/// Opens quarantine_dir when it may be used: a real directory (not a link)
/// owned by this user, made private (others' mode bits cleared) when it was
/// not. False, with errno set, otherwise: ELOOP for a link, EPERM for another
/// user's, the error of the change of mode when that failed.
bool open_quarantine_dir(dos::held_dir& out);

/// Whether the open directory `dir` is the quarantine directory or lies below
/// it: a target there is never scanned.
bool in_quarantine(int dir);

/// What a face tells for a target in the quarantine ("%s" the target shown).
inline constexpr const char* skipped_quarantine_text = "Skipping %s: the quarantine directory is never scanned";

/// Copies the held file into quarantine_dir under its host name, or that name
/// with ".000" to ".999" when it is taken (regardless of case) or appears
/// meanwhile, the name cut short before the number where it would not fit the
/// file system's limit. The copy holds the file as it was opened: it stops at the size
/// the file had then, however the file grows since. It is made exclusively,
/// private to the owner (0600), and is on stable storage before 0 is returned;
/// a failed copy leaves nothing behind. The file itself is never touched. 0
/// done; -1 no file held; -2 no free name; -3 the copy failed (also when the
/// quarantine directory may not be used).
int quarantine_file(const dos::held_file& file);

/// Removes the quarantine copy that is being written, if any, so that a signal
/// that ends the process leaves no half-written copy. Async-signal-safe.
void discard_partial_copy();

/// Deletes every entry below quarantine_dir that is not a directory (files,
/// links themselves, FIFOs, sockets, devices), printing "Removed %s\n" for
/// each and "Could not remove %s: %s\n" for each it could not; directories
/// stay. A place the walk cannot read is named ("Could not read %s: %s\n")
/// and passed over. A quarantine directory that may not be used (see
/// open_quarantine_dir) is left alone with a line saying so. 0 when every
/// entry went; 2 when one stayed, a place could not be read or the directory
/// may not be used.
int clean_quarantine();

/// The walk's callback for clean_quarantine; always 0, so the walk goes on.
int remove_quarantined_file(char* path, const struct stat* status, int flag);

}  // namespace nimb
