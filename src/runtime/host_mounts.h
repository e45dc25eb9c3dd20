#pragma once
// The host's mount table, as /proc/self/mountinfo gives it, and which of its
// mounts can be seen.

#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

namespace dos {

/// One line of the table.
struct host_mount {
  unsigned long id = 0;      ///< the mount's own number
  unsigned long parent = 0;  ///< the number of the mount it lies on
  dev_t dev = 0;             ///< the file system's device
  std::string root;          ///< the directory of the file system shown there; "/" for all of it
  std::string point;         ///< where it is mounted, as this process sees paths
  std::string type;          ///< "ext4", "tmpfs", "fuse.sshfs", ...
  std::string source;        ///< "/dev/sda1", "server:/export", ...
  std::string options;       ///< the file system's own options ("rw,subvol=/@")
};

/// The lines of a table, in its order, with the escapes of names undone; a
/// malformed line is left out.
std::vector<host_mount> parse_mountinfo(std::string_view text);

/// The text of the host's table; "" when it cannot be read.
std::string read_mountinfo();

/// The mounts that can be seen, in the table's order. A mount is hidden when
/// another lies on top of it at its point, or on a directory above its point
/// on the mount below it, or when that mount is hidden itself. Told from the
/// mounts' numbers alone: nothing is asked of the host, so a network mount
/// whose server is gone cannot hold the caller up.
std::vector<host_mount> visible_mounts(std::vector<host_mount> mounts);

}  // namespace dos
