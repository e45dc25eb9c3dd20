#include "runtime/held_file.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "runtime/dos_path.h"

namespace dos {

unique_fd& unique_fd::operator=(unique_fd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.release();
  }
  return *this;
}

unique_fd::~unique_fd() {
  if (fd_ >= 0) ::close(fd_);
}

namespace {

constexpr int dir_flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

}  // namespace

std::optional<file_id> identify(int dir, const char* name, int flags) {
  struct statx st;
  if (::statx(dir, name, flags | AT_STATX_DONT_SYNC, STATX_INO, &st) != 0) return std::nullopt;
  return file_id{makedev(st.stx_dev_major, st.stx_dev_minor), st.stx_ino};
}

bool read_entries(int dir, std::vector<dir_entry>& out) {
  // The stream reads through a descriptor of its own and closes it; the
  // caller's stays open.
  int copy = ::fcntl(dir, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return false;
  DIR* stream = ::fdopendir(copy);
  if (!stream) {
    ::close(copy);
    return false;
  }
  ::rewinddir(stream);
  errno = 0;
  while (const dirent* e = ::readdir(stream)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    out.push_back({e->d_name, e->d_type, e->d_ino});
  }
  int error = errno;
  ::closedir(stream);
  errno = error;
  return error == 0;
}

bool open_dir(const char* dos_path, held_dir& out) {
  auto host = resolve(dos_path);
  if (!host) return false;
  unique_fd fd(::open(host->c_str(), dir_flags));
  if (!fd) return false;
  out.fd = std::move(fd);
  return true;
}

int open_target_dir(const char* dos_path, held_dir& out) {
  if (open_dir(dos_path, out)) return 1;
  if (errno == ENOENT || errno == ENOTDIR) return 0;
  // Only a failure to open what is a directory fails the walk.
  int error = errno;
  auto host = resolve(dos_path);
  struct stat st;
  bool dir = host && ::stat(host->c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  errno = error;
  return dir ? -1 : 0;
}

bool held_file::open_in(int dir, std::string_view name) {
  name_.assign(name);
  dir_ = dir;
  // Non-blocking: a FIFO put in the file's place must not hang the scan.
  file_ = unique_fd(::openat(dir, name_.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (!file_) return false;
  if (::fstat(file_.get(), &status_) != 0) return false;
  if (!S_ISREG(status_.st_mode)) {
    file_ = unique_fd();
    errno = EINVAL;
    return false;
  }
  return true;
}

bool is_gone(int error) {
  return error == ENOENT || error == ELOOP || error == ENOTDIR || error == EINVAL || error == ENXIO;
}

bool held_file::open_target(const char* dos_path) {
  auto host = resolve(dos_path);
  if (!host) return false;
  // A target is taken as the user named it, links and all; what is held is
  // the file it leads to.
  char real[PATH_MAX];
  if (!::realpath(host->c_str(), real)) return false;
  std::string_view path = real;
  size_t slash = path.rfind('/');
  std::string dir(path.substr(0, slash == 0 ? 1 : slash));
  own_dir_ = unique_fd(::open(dir.c_str(), dir_flags));
  if (!own_dir_) return false;
  return open_in(own_dir_.get(), path.substr(slash + 1));
}

unique_fd open_dir_below(int dir, std::string_view relative) {
  unique_fd at;
  size_t start = 0;
  while (start <= relative.size()) {
    size_t end = std::min(relative.find('/', start), relative.size());
    std::string name(relative.substr(start, end - start));
    at = unique_fd(::openat(at ? at.get() : dir, name.c_str(), dir_flags | O_NOFOLLOW));
    if (!at) break;
    start = end + 1;
  }
  return at;
}

bool lies_within(int dir, const file_id& top) {
  auto at = identify(dir, "", AT_EMPTY_PATH);
  // O_PATH: climbing needs no right to read the directories passed.
  unique_fd held;
  while (at) {
    if (*at == top) return true;
    unique_fd parent(::openat(held ? held.get() : dir, "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!parent) return false;
    auto up = identify(parent.get(), "", AT_EMPTY_PATH);
    if (up == at) return false;  // the root is its own parent
    held = std::move(parent);
    at = up;
  }
  return false;
}

bool held_file::remove() const {
  struct stat now;
  if (::fstatat(dir_, name_.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0) return false;
  if (now.st_dev != status_.st_dev || now.st_ino != status_.st_ino) {
    errno = ESTALE;
    return false;
  }
  return ::unlinkat(dir_, name_.c_str(), 0) == 0;
}

}  // namespace dos
