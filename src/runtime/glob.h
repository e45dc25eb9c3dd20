#pragma once
// The directory listing (glob) as the DOS runtime offers it.

#include <string>
#include <vector>

namespace dos {

constexpr int GLOB_MARK = 0x02;      ///< append '/' to directory names
constexpr int GLOB_DOOFFS = 0x08;    ///< reserve gl_offs leading slots
constexpr int GLOB_NOESCAPE = 0x20;  ///< backslashes are separators, never escapes

/// A listing: gl_pathv holds gl_pathc slots, the gl_offs reserved ones first.
struct glob_t {
  size_t gl_pathc = 0;
  std::vector<std::string> gl_pathv;
  size_t gl_offs = 0;
};

/// Lists the names that `pattern` (a DOS directory path followed by "\*")
/// matches: full paths in byte order, '/' after directories (GLOB_MARK), no
/// hidden entries, "." or "..". Returns 0, or non-zero when nothing matches.
int glob(const char* pattern, int flags, int (*errfunc)(const char*, int), glob_t* result);

/// Releases a listing.
void globfree(glob_t* result);

}  // namespace dos
