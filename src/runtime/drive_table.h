#pragma once
// The DOS drive table: drive letters mapped onto host directories.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/held_file.h"

namespace dos {

/// One drive: its letter (A-Z), the host directory that is its root (absolute,
/// canonical, no trailing '/' unless it is "/") and its DOS type word.
struct drive {
  char letter;
  std::string root;
  std::string type;
};

/// Parses the drive mapping "C=/srv/c;A=/srv/a,fd". Each host directory
/// must exist; it is stored canonical. On a malformed entry returns nothing and
/// stores a message naming the entry in `error`.
std::optional<std::vector<drive>> parse_drive_spec(std::string_view spec, std::string& error);

/// True for a file system type (as the mount table names it) that holds no
/// files of its own: proc, sysfs, devtmpfs, cgroup and the like.
bool is_pseudo_file_system(std::string_view type);

/// True when host path `path` is `dir` or lies below it; every absolute path
/// lies below "/". Compares text only.
bool is_at_or_below(std::string_view path, std::string_view dir);

/// True when a host path names a directory.
bool host_is_directory(const std::string& host_path);

/// Classifies a host mount table (the text of /proc/self/mountinfo) into drives:
/// "/" is C: (also when the table lacks it), floppy devices take A: and B:, the
/// other file systems that hold files follow from D: in mount order, tmpfs and
/// ramfs among them as "ram" drives, network file systems (FUSE clients of
/// network storage included) as "net" drives. Only mounts that can be seen are
/// drives, each point with the type of the mount seen there. A point that shows
/// the same directory as an earlier drive's root (one file system mounted whole
/// twice) is a "subst" drive. Pseudo file systems are left out, and so is
/// anything mounted at or below /proc or /sys, and a bind mount of a single
/// file, which `is_directory` tells apart; only local bind mounts are asked
/// about, never a network mount.
std::vector<drive> drives_from_mountinfo(
    std::string_view mountinfo,
    const std::function<bool(const std::string&)>& is_directory = host_is_directory);

/// Loads the table from NIMB_DRIVES, or from the host mount table when that
/// variable is unset. Returns a message when NIMB_DRIVES is malformed.
std::optional<std::string> load_drive_table();

/// Replaces the table (tests build their own worlds with it).
void set_drive_table(std::vector<drive> drives);

/// The drives in letter order.
const std::vector<drive>& drive_table();

/// Changes whenever the table is replaced, so that derived state can follow.
unsigned drive_table_generation();

/// True when `dir` is the root directory of a drive, however it is reached.
/// The roots are looked at once for each table; one that cannot be is none.
bool is_drive_root(const file_id& dir);

/// The drive of a letter (either case), or null.
const drive* find_drive(char letter);

}  // namespace dos
