#pragma once
// The drive enumeration as the DOS runtime offers it: every drive of the
// table in letter order, its root written "c:/" and its type word.

#include <string>

namespace dos {

struct mntent {
  std::string mnt_dir;   ///< the drive's root: lower-case letter, colon, '/'
  std::string mnt_type;  ///< "hd", "fd", "cdrom", "net", "subst", ...
};

struct mount_enumeration;

/// Starts the enumeration; both arguments are ignored, as on DOS.
mount_enumeration* setmntent(const char* file, const char* mode);

/// The next drive, or null after the last one. The entry stays valid until the
/// next call.
const mntent* getmntent(mount_enumeration* handle);

/// Ends the enumeration; always 1.
int endmntent(mount_enumeration* handle);

}  // namespace dos
