#pragma once
// A directory whose contents no other user could have written, held open so
// that what was judged is what is read.

#include <string>

#include "runtime/held_file.h"

namespace dos {

/// What the open of a trusted directory found.
enum class trust {
  ok,             ///< the directory and its entries are the user's or root's, and only they may write them
  missing,        ///< the name cannot be looked up
  unreadable,     ///< it names no directory, or one that cannot be opened or listed
  foreign_owner,  ///< it, or `entry` in it, belongs to another user
  anyone_writes,  ///< anyone may write it, or `entry` in it
};

struct trusted_dir {
  unique_fd fd;       ///< the directory, held open; only when the verdict is ok
  trust verdict = trust::missing;
  std::string entry;  ///< the host name of the entry at fault; empty for the directory itself
};

/// Opens the directory a DOS path names (links followed) and judges it through
/// that descriptor: it and every entry in it (as a link leads) must belong to
/// the running user or to root, and none may be writable by everyone; group
/// write is allowed. The first fault found is the verdict. Reading the
/// entries through the held descriptor afterwards reads what was judged: only
/// the users judged here (and the group, where it may write) can change them.
trusted_dir open_trusted_dir(const char* dos_path);

}  // namespace dos
