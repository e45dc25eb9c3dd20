#include "runtime/files.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "runtime/dos_path.h"
#include "runtime/held_file.h"

namespace dos {

namespace {

// The hidden attribute is kept as an extended attribute of the host file.
constexpr const char* hidden_xattr = "user.nimb.hidden";

// Runs `op` on the literal host path and, only when that name is missing, once
// more on the path matched regardless of case.
template <class Op>
auto on_existing(const char* path, Op op, decltype(op("")) failed) {
  auto host = to_host(path);
  if (!host) return failed;
  auto result = op(host->c_str());
  if (result != failed || errno != ENOENT) return result;
  const drive* drv = drive_of_host(*host);
  auto folded = drv ? fold_case(*host, *drv, false) : std::nullopt;
  if (!folded || *folded == *host) {
    errno = ENOENT;
    return failed;
  }
  return op(folded->c_str());
}

bool is_read_only_mode(const char* mode) { return mode[0] == 'r' && !std::strchr(mode, '+'); }

// fopen's mode letters as open flags; nothing for a mode fopen rejects.
std::optional<int> open_flags(const char* mode) {
  int flags;
  switch (mode[0]) {
    case 'r': flags = O_RDONLY; break;
    case 'w': flags = O_WRONLY | O_CREAT | O_TRUNC; break;
    case 'a': flags = O_WRONLY | O_CREAT | O_APPEND; break;
    default: return std::nullopt;
  }
  for (const char* c = mode + 1; *c && *c != ','; ++c) {
    if (*c == '+') flags = (flags & ~O_ACCMODE) | O_RDWR;
    if (*c == 'x') flags |= O_EXCL;
  }
  return flags;
}

// Linux's null device, where the log goes when there is none.
bool is_null_device(const struct stat& st) { return S_ISCHR(st.st_mode) && st.st_rdev == makedev(1, 3); }

// 0 for a file the program may keep its data in, else the error to give.
int data_file_error(const struct stat& st) {
  if (S_ISREG(st.st_mode) || is_null_device(st)) return 0;
  if (S_ISDIR(st.st_mode)) return EISDIR;
  if (S_ISLNK(st.st_mode)) return ELOOP;
  return EINVAL;
}

int fail_closing(int fd, int error) {
  if (fd >= 0) ::close(fd);
  errno = error;
  return -1;
}

// A descriptor of a host file for the program's own data. The name is looked at
// first, so that a FIFO or a device is never even opened; the open cannot wait
// for a FIFO's other end, and what it reached is checked again, since the name
// may have changed in between.
int open_host_data_file(const char* host, int flags, last_link links) {
  struct stat st;
  bool refuse_link = links == last_link::refuse;
  if ((refuse_link ? ::lstat(host, &st) : ::stat(host, &st)) == 0) {
    if (int error = data_file_error(st)) return fail_closing(-1, error);
  } else if (errno != ENOENT || !(flags & O_CREAT)) {
    return -1;
  }
  flags |= O_NONBLOCK | O_CLOEXEC | O_NOCTTY | (refuse_link ? O_NOFOLLOW : 0);
  int fd = ::open(host, flags, 0666);
  if (fd < 0) return -1;
  if (::fstat(fd, &st) != 0) return fail_closing(fd, errno);
  if (int error = data_file_error(st)) return fail_closing(fd, error);
  // Reads and writes may wait as usual from here on.
  if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) return fail_closing(fd, errno);
  return fd;
}

// open_host_data_file on a DOS path: for reading, the name as spelt or, when that is
// missing, in another case; for writing, an existing name in any case, else
// the spelling given.
int open_data_file(const char* path, const char* mode, last_link links) {
  auto flags = open_flags(mode);
  if (!flags) return fail_closing(-1, EINVAL);
  if (is_read_only_mode(mode))
    return on_existing(path, [&](const char* host) { return open_host_data_file(host, *flags, links); }, -1);
  auto host = resolve(path, true);
  return host ? open_host_data_file(host->c_str(), *flags, links) : -1;
}

// A name for a new file beside `name` that nobody can guess in advance.
std::string temporary_name(const std::string& name) {
  unsigned value = 0;
  if (::getrandom(&value, sizeof value, 0) != sizeof value) value ^= static_cast<unsigned>(::getpid());
  static const char digits[] = "0123456789abcdef";
  // Kept short enough for any file system's name limit.
  std::string out = ".";
  out.append(name, 0, 128);
  out += '-';
  for (int i = 0; i < 8; ++i, value >>= 4) out += digits[value & 15];
  return out;
}

}  // namespace

int access(const char* path, int mode) {
  struct stat st;
  if (dos::stat(path, &st) != 0) return -1;
  if ((mode & D_OK) && !S_ISDIR(st.st_mode)) {
    errno = ENOTDIR;
    return -1;
  }
  return 0;
}

int stat(const char* path, struct stat* st) {
  return on_existing(path, [&](const char* host) { return ::stat(host, st); }, -1);
}

int mkdir(const char* path, int mode) {
  auto host = resolve(path, true);
  if (!host) return -1;
  return ::mkdir(host->c_str(), (mode & S_IWUSR) ? 0700 : 0500);
}

int _chmod(const char* path, int func, int attrib) {
  auto host = resolve(path);
  if (!host) return -1;
  if (func == 1) {
    // Where the file system keeps no extended attributes the flag is lost, as
    // the caller allows.
    if (attrib & attr_hidden)
      ::setxattr(host->c_str(), hidden_xattr, "1", 1, 0);
    else
      ::removexattr(host->c_str(), hidden_xattr);
  }
  struct stat st;
  if (::stat(host->c_str(), &st) != 0) return -1;
  return (S_ISDIR(st.st_mode) ? attr_directory : 0) |
         (has_hidden_attribute(host->c_str()) ? attr_hidden : 0);
}

bool has_hidden_attribute(const char* host_path) {
  char value;
  return ::getxattr(host_path, hidden_xattr, &value, 1) == 1 && value == '1';
}

std::FILE* fopen(const char* path, const char* mode, last_link links) {
  int fd = open_data_file(path, mode, links);
  if (fd < 0) return nullptr;
  std::FILE* file = ::fdopen(fd, mode);
  if (!file) fail_closing(fd, errno);
  return file;
}

std::FILE* freopen(const char* path, const char* mode, std::FILE* stream) {
  int fd = open_data_file(path, mode, last_link::follow);
  if (fd < 0) return nullptr;
  std::fflush(stream);
  int target = ::fileno(stream);
  if (target < 0) {
    fail_closing(fd, EBADF);
    return nullptr;
  }
  // The stream's descriptor stays inheritable, as a standard stream's is.
  if (fd == target) {
    ::fcntl(fd, F_SETFD, 0);
  } else {
    if (::dup2(fd, target) < 0) {
      fail_closing(fd, errno);
      return nullptr;
    }
    ::close(fd);
  }
  std::clearerr(stream);
  return stream;
}

bool replace_file(const char* path, std::string_view contents) {
  auto host = resolve(path, true);
  if (!host) return false;
  size_t slash = host->rfind('/');
  std::string name = host->substr(slash + 1);
  unique_fd dir(::open(slash == 0 ? "/" : host->substr(0, slash).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir) return false;
  struct stat old;
  bool exists = ::fstatat(dir.get(), name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0;
  if (!exists && errno != ENOENT) return false;
  if (exists && !S_ISREG(old.st_mode) && !S_ISLNK(old.st_mode)) {
    errno = S_ISDIR(old.st_mode) ? EISDIR : EINVAL;
    return false;
  }

  std::string temp;
  unique_fd file;
  for (int attempt = 0; attempt < 100 && !file; ++attempt) {
    temp = temporary_name(name);
    file = unique_fd(::openat(dir.get(), temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!file && errno != EEXIST) return false;
  }
  if (!file) return false;
  bool ok = (!exists || !S_ISREG(old.st_mode) || ::fchmod(file.get(), old.st_mode & 0777) == 0) &&
            write_all(file.get(), contents.data(), contents.size()) && ::fsync(file.get()) == 0;
  ok = ::close(file.release()) == 0 && ok;
  ok = ok && ::renameat(dir.get(), temp.c_str(), dir.get(), name.c_str()) == 0;
  if (!ok) {
    int error = errno;
    ::unlinkat(dir.get(), temp.c_str(), 0);
    errno = error;
    return false;
  }
  // The new name must outlast a crash as the old one would have.
  return ::fsync(dir.get()) == 0;
}

bool rewrite_file(const char* path, std::string_view contents) {
  auto host = resolve(path, true);
  if (!host) return false;
  unique_fd file(open_host_data_file(host->c_str(), O_WRONLY, last_link::refuse));
  if (!file) return false;
  struct stat st;
  if (::fstat(file.get(), &st) != 0) return false;
  // The null device would take the text and keep nothing.
  if (!S_ISREG(st.st_mode)) {
    errno = EINVAL;
    return false;
  }
  bool ok = ::ftruncate(file.get(), 0) == 0 && write_all(file.get(), contents.data(), contents.size()) &&
            ::fsync(file.get()) == 0;
  return ::close(file.release()) == 0 && ok;
}

std::optional<std::string> realpath(const char* path) {
  auto loc = locate(path);
  if (!loc) return std::nullopt;
  const drive& drv = *loc->drv;
  host_match found = match_names(drv, loc->names);
  // Links in the part that exists are followed while they stay on the drive;
  // one that leads elsewhere is kept as the name it is.
  std::optional<std::string> followed;
  char real[PATH_MAX];
  if (found.matched > 0 && ::realpath(found.path.c_str(), real)) followed = to_dos(real, drv);
  // The match itself always lies below the root.
  std::string out = followed ? *followed : *to_dos(found.path, drv);
  // What does not exist is resolved as text, as DOS does: a report for a
  // removed file still finds its drive.
  for (size_t i = found.matched; i < loc->names.size(); ++i) {
    if (out.back() != '\\') out += '\\';
    out += loc->names[i];
  }
  if (out.size() > max_path) {
    errno = ENAMETOOLONG;
    return std::nullopt;
  }
  out[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(out[0])));
  return out;
}

std::string dirname(const char* path) {
  std::string p = path;
  size_t drive_len = drive_prefix_length(p);
  size_t last = p.find_last_of("\\/");
  if (last == std::string::npos || last < drive_len) return drive_len ? p.substr(0, 2) : ".";
  // Separators before the last name go, but a root keeps its own.
  size_t end = last;
  while (end > drive_len && is_separator(p[end - 1])) --end;
  if (end == drive_len) return p.substr(0, drive_len + 1);
  return p.substr(0, end);
}

const char* basename(const char* path) {
  if (!path) return nullptr;
  const char* base = path;
  base += drive_prefix_length(path);
  for (const char* c = base; *c; ++c)
    if (is_separator(*c)) base = c + 1;
  return base;
}

bool write_all(int fd, const char* bytes, size_t size) {
  while (size > 0) {
    ssize_t written = ::write(fd, bytes, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

char* strlwr(char* s) {
  for (char* c = s; *c; ++c)
    if (*c >= 'A' && *c <= 'Z') *c = static_cast<char>(*c - 'A' + 'a');
  return s;
}

}  // namespace dos
