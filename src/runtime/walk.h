#pragma once
// The recursive directory walk (ftw) over DOS paths.

#include <string_view>
#include <vector>

#include <sys/stat.h>

#include "runtime/files.h"
#include "runtime/held_file.h"

namespace dos {

constexpr int FTW_F = 1;        ///< a regular file
constexpr int FTW_D = 2;        ///< a directory
constexpr int FTW_NS = 3;       ///< an entry whose status could not be read
constexpr int FTW_DNR = 4;      ///< a place the walk cannot read and passes over (ftw_entry_info::error says why)
constexpr int FTW_VL = 5;       ///< a volume label (never on this host)
constexpr int FTW_SPECIAL = 6;  ///< a link, FIFO, socket or device: never opened

/// Callback: the entry's DOS path (writable; the walk rebuilds it for every
/// entry), its status record (null: the walk reads no status it does not
/// need) and its kind. A non-zero result ends the walk.
using ftw_callback = int (*)(char* path, const struct stat* status, int flag);

/// Where the entry that the walk is reporting lies, valid during its callback:
/// the open directory that holds it and its name there. The callback acts on
/// the entry through these, never through its DOS path, which a name holding
/// '\' cannot carry unambiguously and a rename meanwhile can redirect.
struct ftw_entry_info {
  int dir;                     ///< the holding directory, open
  std::string_view name;       ///< the entry's host name in it; "" for the start (FTW_DNR only)
  std::string_view dir_below;  ///< the holding directory's host path below the start ("" at the start)
  int error;                   ///< FTW_DNR: why it cannot be read (an errno value); 0 otherwise
};

/// The entry being reported, or null outside a callback and for the start's
/// FTW_D. Never null for FTW_DNR.
const ftw_entry_info* ftw_entry();

/// Whether a walk goes into what is mounted below its start.
enum class ftw_mounts {
  enter,  ///< every other file system that holds files, whatever drive it is
  stay,   ///< none: the walk stays on the mount of its start
};

/// Walks the directory held open in `start`, reported as `dos_dir`: the start
/// first, then every entry below it, depth first, in the order its directory
/// lists them; names joined with '/'. Links met inside the tree are never
/// followed; directories are opened without following a link and held open
/// while their entries are reported. With ftw_mounts::enter other mounted file
/// systems are entered, unless they are pseudo ones (proc, sysfs, ...); with
/// ftw_mounts::stay a directory mounted below the start (a bind mount
/// included) is reported but not entered. Directories are told apart by device
/// and inode: one that ftw_leave_to_targets leaves, and one already on the way
/// down from the start (a tree bound into itself), are reported but not
/// entered. What ftw_pass_over names is neither reported nor entered. Each
/// directory's names are read in full before it descends. A place that cannot
/// be read is reported as FTW_DNR and passed over, and the walk goes on when
/// the callback returns 0: a directory that cannot be opened or read (reported
/// as FTW_D first; the start too), and a regular file or directory whose path
/// would exceed max_path (ENAMETOOLONG). A directory that is gone, or no longer
/// one, when the walk opens it is not entered, without a word. Returns the
/// first non-zero callback result, or 0 after the whole tree.
int ftw_at(const held_dir& start, const char* dos_dir, ftw_callback fn, ftw_mounts mounts = ftw_mounts::enter);

/// Sets what the walks of a run leave to others, replacing what was given
/// before. `left`: directories that walks report but do not enter, because a
/// target of the same run scans each of them or the user left them out.
/// `entered_once`: directories that walks enter where they first meet them and
/// leave after, because a bind mount can show one in two places.
void ftw_leave_to_targets(std::vector<file_id> left, std::vector<file_id> entered_once);

/// A file or directory that no walk reports or enters (the program's
/// quarantine, its log), identified now by device and inode, so that no other
/// name of it is walked either. With last_link::refuse a link is not taken for
/// what it leads to. Nothing when the path names no regular file or directory.
void ftw_pass_over(const char* dos_path, last_link links);

}  // namespace dos
