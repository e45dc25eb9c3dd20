#pragma once
// DOS paths on the host: drive letters, both separators, names matched
// regardless of case, ".." stopping at a drive's root.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/drive_table.h"

namespace dos {

/// The longest DOS path the system handles: every path fits a 512-byte buffer.
constexpr size_t max_path = 511;

/// '/' and '\' both separate names in a DOS path.
inline bool is_separator(char c) { return c == '/' || c == '\\'; }

/// 2 when the path begins with a drive (a letter A-Z in either case, then
/// ':'), else 0. A ':' anywhere else is part of a name.
inline size_t drive_prefix_length(std::string_view path) {
  return path.size() >= 2 && path[1] == ':' &&
                 ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'))
             ? 2
             : 0;
}

/// False for a host name that no DOS path can carry: a '\' in it would split
/// it into other names (even ".."), so the path made from it would reach
/// another file than the one listed.
inline bool has_dos_name(std::string_view host_name) {
  return host_name.find('\\') == std::string_view::npos;
}

/// The current drive: 0 for A:, 2 for C:. The drive whose root holds the host's
/// current directory, else C: (or the first drive that is not a floppy).
int getdisk();

/// A DOS path taken apart: its drive and the names below that drive's root.
struct location {
  const drive* drv;
  std::vector<std::string> names;
};

/// Takes a DOS path apart without a system call: a relative path is joined to
/// its drive's current directory, "." and ".." are resolved as text, and ".."
/// never climbs above the root. Fails (nothing, errno ENOENT) for an empty path
/// or a drive that is not in the table.
std::optional<location> locate(std::string_view dos_path);

/// The literal host path of a DOS path ("X:\a\b", "X:a", "\a\b", "a\b"; '/' or
/// '\'). "NUL" in any case names the null device. No system call is made.
/// Fails (nothing, errno set) for a drive that is not in the table (ENOENT) or a
/// path longer than max_path (ENAMETOOLONG).
std::optional<std::string> to_host(std::string_view dos_path);

/// The longest leading run of `names` (below the root of `drv`) that exists on
/// the host: its host path, each name as spelt when it exists, else the first
/// name in byte order equal to it but for the case of A-Z; and how many names
/// it holds.
struct host_match {
  std::string path;
  size_t matched;
};
host_match match_names(const drive& drv, const std::vector<std::string>& names);

/// Matches a literal host path below the root of `drv` against the names on
/// disk regardless of the case of A-Z: each name is taken as spelt when it
/// exists, else the first equal name in byte order. With `create`, a last
/// name that matches nothing keeps its spelling. Nothing when a name is missing.
std::optional<std::string> fold_case(const std::string& host_path, const drive& drv,
                                     bool create);

/// The host path of an existing DOS path, or with `create` of one about to be
/// made; the exact spelling first, case folding only when that is missing.
std::optional<std::string> resolve(std::string_view dos_path, bool create = false);

/// The DOS form of a host path ("C:\dir\name"), on the drive with the longest
/// root prefix; nothing when the path lies on no drive.
std::optional<std::string> to_dos(std::string_view host_path);

/// The DOS form of a host path on the given drive; nothing when the path does
/// not lie below that drive's root.
std::optional<std::string> to_dos(std::string_view host_path, const drive& drv);

/// The drive that a host path lies on (longest root prefix), or null.
const drive* drive_of_host(std::string_view host_path);

/// The DOS path of the running program, from the host's record of its executable.
std::optional<std::string> program_path();

}  // namespace dos
