#pragma once
// The directory listing (glob) as the DOS runtime offers it.

#include <string>
#include <vector>

namespace dos {

constexpr int GLOB_MARK = 0x02;      ///< append '/' to directory names
constexpr int GLOB_DOOFFS = 0x08;    ///< reserve gl_offs leading slots
constexpr int GLOB_NOESCAPE = 0x20;  ///< backslashes are separators, never escapes

constexpr int GLOB_NOSPACE = 1;  ///< result: memory ran out
constexpr int GLOB_ABORTED = 2;  ///< result: the directory could not be read
constexpr int GLOB_NOMATCH = 3;  ///< result: nothing matched (also a missing directory)

/// A listing: gl_pathv holds gl_pathc slots, the gl_offs reserved ones first
/// (empty strings, counted in gl_pathc).
struct glob_t {
  size_t gl_pathc = 0;
  std::vector<std::string> gl_pathv;
  size_t gl_offs = 0;
};

/// Lists the names that `pattern` (a DOS directory path followed by "\*", or
/// by another name pattern of '*', '?' and '[...]', matched regardless of
/// case) matches: each entry is the pattern's directory part followed by the
/// name, as the host spells it; sorted in byte order (strcmp) of the whole
/// entry; '/' after directories (GLOB_MARK; a link to a directory counts as
/// one). Left out: "." and "..", hidden entries (a name beginning with '.' or
/// carrying the hidden attribute of _chmod), names no DOS path can carry (a
/// '\') and entries whose path (without the '/' of GLOB_MARK) is longer than
/// max_path. The result is filled afresh; under GLOB_DOOFFS its first gl_offs
/// slots are empty and counted in gl_pathc.
/// Returns 0, GLOB_NOMATCH when nothing matches (an empty or missing
/// directory, or one whose entries are all hidden), GLOB_ABORTED when the
/// directory exists but cannot be read (`errfunc`, when given, is told the
/// directory and errno first) or GLOB_NOSPACE; on failure the result holds no
/// slots.
int glob(const char* pattern, int flags, int (*errfunc)(const char*, int), glob_t* result);

/// Releases a listing: every slot goes and gl_pathc is 0; gl_offs is kept.
void globfree(glob_t* result);

}  // namespace dos
