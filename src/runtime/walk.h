#pragma once
// The recursive directory walk (ftw) over DOS paths.

#include <sys/stat.h>

namespace dos {

constexpr int FTW_F = 1;        ///< a regular file
constexpr int FTW_D = 2;        ///< a directory
constexpr int FTW_NS = 3;       ///< an entry whose status could not be read, or whose
                                ///< name no DOS path can carry (a '\\', a file "NUL")
constexpr int FTW_VL = 5;       ///< a volume label (never on this host)
constexpr int FTW_SPECIAL = 6;  ///< a link, FIFO, socket or device: never opened

/// Callback: the entry's DOS path (writable; the walk rebuilds it for every
/// entry), its status record (null: the walk reads no status it does not
/// need) and its kind. A non-zero result ends the walk.
using ftw_callback = int (*)(char* path, const struct stat* status, int flag);

/// Walks `dir`: the start first, then every entry below it, depth first, in
/// the order its directory lists them; names joined with '/'. Links met inside
/// the tree are not followed; the walk stays on the start's file system and
/// does not enter another drive's root. An entry whose name no DOS path can
/// carry is reported as FTW_NS and not entered. Each directory's names are
/// read in full before it descends, so at most one directory is open at a time.
/// Returns the first non-zero callback result, 0 after the whole tree, or -1
/// when a directory cannot be read or a path would exceed max_path. `depth`
/// is accepted and ignored, as on DOS.
int ftw(const char* dir, ftw_callback fn, int depth);

}  // namespace dos
