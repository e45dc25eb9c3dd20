#pragma once
// The DOS file services on host files. Every path is a DOS path; each service
// resolves it through dos_path.h and sets errno as the host call did.

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include <sys/stat.h>

namespace dos {

constexpr int F_EXISTS = 1;  ///< access: the name exists (F_OK on DOS)
constexpr int D_OK = 0x10;  ///< access: the name is a directory (a drive root is one)

constexpr int attr_hidden = 0x02;     ///< DOS attribute bits for _chmod
constexpr int attr_directory = 0x10;

/// 0 when the test holds, -1 otherwise (errno set).
int access(const char* path, int mode);

/// The host's stat of the named file, following links; 0 or -1.
int stat(const char* path, struct stat* st);

/// Makes a directory. The mode decides only whether it is writable, as on DOS;
/// a writable directory is made private to its owner (0700). 0 or -1.
int mkdir(const char* path, int mode);

/// Sets (func 1) the DOS attributes; only "hidden" is kept, where the host's file
/// system allows. Returns the attributes or -1.
int _chmod(const char* path, int func, int attrib);

/// True when the host file carries the hidden attribute set by _chmod.
bool has_hidden_attribute(const char* host_path);

/// Whether an open may pass through a symbolic link at the path's last name.
enum class last_link { follow, refuse };

/// fopen on a DOS path for the program's own files; a new file takes the
/// spelling given. Only a regular file or the null device ("NUL") is opened,
/// and never by waiting on a FIFO or a device: anything else fails (EISDIR for
/// a directory, ELOOP for a refused link, EINVAL otherwise). The descriptor is
/// not inherited by other programs.
std::FILE* fopen(const char* path, const char* mode, last_link links = last_link::follow);

/// Points `stream` (a write stream, such as stderr) at a file opened as fopen
/// opens it, keeping the stream's descriptor number; null, with the stream
/// left as it was, when the file cannot be opened.
std::FILE* freopen(const char* path, const char* mode, std::FILE* stream);

/// Replaces the named file whole with `contents`, or leaves it as it was: the
/// text goes into a new private file beside it (created exclusively, never
/// through a link), every write checked and synced, which is then renamed over
/// the old name, and the directory synced. A link at the name is replaced, not
/// written through; a directory, a device (the null device "NUL" too) or a FIFO
/// there is left alone and fails. The new file keeps the old one's permission
/// bits. False (errno set) on any failure; no new file stays behind then.
bool replace_file(const char* path, std::string_view contents);

/// Rewrites the named regular file in place with `contents`, for a file that
/// cannot be replaced because no new file can be made beside it: opened
/// without following a link at its last name and never waiting on a FIFO or a
/// device, then truncated, every write checked and synced. A failure part way
/// leaves the file cut short. False (errno set) on any failure.
bool rewrite_file(const char* path, std::string_view contents);

/// The absolute DOS path of a name, existing or not, as DOS gives it: a
/// lower-case drive letter, "." and ".." resolved, never above the root
/// ("c:\dir\name", "c:\" for a root). Existing names take the host's spelling
/// (matched regardless of case) and links among them are followed while they
/// stay on the drive the path names; the rest keeps the spelling given. Fails
/// (errno set) only for an empty path, a drive not in the table or a result
/// longer than max_path.
std::optional<std::string> realpath(const char* path);

/// The directory part: "c:\nimb" for "c:\nimb\nimb.exe", "c:\" for "c:\x",
/// "." for a bare name.
std::string dirname(const char* path);

/// The last name of a path, after the last '\', '/' or drive colon; null for null.
const char* basename(const char* path);

/// Writes all `size` bytes to a descriptor, again after an interruption.
/// False on an error (errno set). Async-signal-safe.
bool write_all(int fd, const char* bytes, size_t size);

/// Lower-cases A-Z in place; returns s.
char* strlwr(char* s);

}  // namespace dos
