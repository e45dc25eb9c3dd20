#pragma once
// The file lists of the full-screen interface: directory listings, the drive
// list and scan lists, held by turns in one list.

#include <cstdint>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "runtime/glob.h"
#include "runtime/held_file.h"

namespace nimb {

/// The one list; valid until the next build_file_list.
extern dos::glob_t file_list;
/// The list that collect_scan_file appends to (a scan build points it at file_list).
extern dos::glob_t* collecting_list;
/// The target directory that the last scan list was built from, held open
/// (no descriptor when the target is no directory): the scan opens every
/// listed file below it, never by its DOS path again.
extern dos::held_dir scan_list_root;
/// The target that the last scan list was built from when it is a file, held
/// open (no descriptor otherwise): the scan takes this very file.
extern dos::held_file scan_list_file;
/// For each slot of the last scan list, the file's host path below
/// scan_list_root (names joined with '/'); empty when the target itself is
/// the file.
extern std::vector<std::string> scan_list_below;
/// The sum of the sizes (as file_size gives them) of the files of the last
/// scan list; the full value of the scan window's progress bar.
extern int64_t scan_total_bytes;

/// A place below the target that the walk of a scan list could not read and
/// passed over: its normalised path, and why (an errno value).
struct unreadable_place {
  std::string path;
  int error;
};
/// The places the walk of the last scan list passed over, in walk order.
extern std::vector<unreadable_place> scan_list_unreadable;

/// Builds into file_list, after releasing the list built before:
/// - exactly "-/" (whatever for_scan says): the drive roots ("C:\") of
///   list_drives(7), in its order; null when there is no drive.
/// - for_scan 0, the listing of a directory D (normalised, one trailing '\'
///   dropped; "C:\", "c:/" and "C:" are all the root "C:"): slot 0 "D\.",
///   slot 1 "D\..", then the visible entries as full paths in byte order, '/'
///   after directories; gl_offs 2. Null when nothing is listed (empty, all
///   hidden, missing, unreadable) or the path exceeds 508 characters without
///   its trailing '\'.
/// - for_scan 1, the scan list of a target: every regular file below a
///   directory (walk order), or the target itself when it is no directory
///   (also when it names nothing), as normalised paths; files that the
///   extension filter drops while Check All Files is off are left out. An empty
///   list is a success. A directory below the target that cannot be read, and
///   a file or directory whose path exceeds max_path, are passed over and
///   kept in scan_list_unreadable. Null when the target directory cannot be
///   read or the path exceeds 511 characters.
/// Returns &file_list, or null with no list held. Out of memory gives null.
dos::glob_t* build_file_list(const char* path, int for_scan);

/// Releases the list, and with a scan list the target it holds open (its
/// directory or file), so that nothing of the target stays open.
void release_file_list();

/// The walk's callback that fills *collecting_list: a regular file (flag 1)
/// that passes the extension filter is appended, normalised, and its size
/// added to scan_total_bytes (status->st_size, clamped as file_size clamps;
/// when status is null, as the walk gives it, measured where the walk holds
/// the file, else with file_size). Its host path below the start goes into
/// scan_list_below. A place the walk cannot read (flag FTW_DNR) goes into
/// scan_list_unreadable, unless it is the start: that fails the list.
/// Everything else is passed over. 0, or -1 when memory runs out or the start
/// cannot be read.
int collect_scan_file(char* path, const struct stat* status, int flag);

/// A byte count as the progress bar counts it: 0 for none, 0xFFFFFFFF for
/// 4 GiB and more.
uint32_t clamp_size(off_t size);

/// The size of a file in bytes; 0 when it cannot be measured. Files of 4 GiB
/// and more give 0xFFFFFFFF.
uint32_t file_size(const char* path);

}  // namespace nimb
