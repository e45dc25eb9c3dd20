#pragma once
// The file the program acts on: found once, held open, and never looked up
// again by its path. The DOS path is only what the user sees.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/stat.h>

namespace dos {

/// An open descriptor, closed when it goes.
class unique_fd {
 public:
  unique_fd() = default;
  explicit unique_fd(int fd) : fd_(fd) {}
  unique_fd(unique_fd&& other) noexcept : fd_(other.release()) {}
  unique_fd& operator=(unique_fd&& other) noexcept;
  ~unique_fd();
  unique_fd(const unique_fd&) = delete;
  unique_fd& operator=(const unique_fd&) = delete;

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_ = -1;
};

/// A directory held open for a walk.
struct held_dir {
  unique_fd fd;
};

/// What tells one file or directory from every other, whatever its names.
struct file_id {
  dev_t dev;
  ino_t ino;
  bool operator==(const file_id&) const = default;
};

/// The identity of `name` in the open directory `dir` (or of `dir` itself with
/// "" and AT_EMPTY_PATH), with fstatat's `flags`. Never waits for a network
/// file system's server: a dead one must not hang a walk at its mount point,
/// and device and inode are what it already knows. Nothing (errno set) when
/// there is no such entry.
std::optional<file_id> identify(int dir, const char* name, int flags);

/// One entry of a directory: its name, its type as the listing gives it
/// (DT_REG, DT_DIR, ...; DT_UNKNOWN where the file system does not say) and its
/// inode number there.
struct dir_entry {
  std::string name;
  unsigned char type;
  ino_t ino;
};

/// Reads every entry of an open directory from its start, "." and ".." left
/// out; the descriptor stays open, for acting on the entries. False (errno
/// set) when the directory cannot be read.
bool read_entries(int dir, std::vector<dir_entry>& out);

/// Opens the directory a DOS path names, as a target: links in the path are
/// followed. False (errno set) when it names no directory.
[[nodiscard]] bool open_dir(const char* dos_path, held_dir& out);

/// Opens a target as a directory when it names one, looking it up once:
/// 1 opened into `out`; 0 no directory (a file, a missing name, anything
/// else); -1 (errno set) a directory that cannot be opened.
[[nodiscard]] int open_target_dir(const char* dos_path, held_dir& out);

/// Opens the directory at a host path relative to the open directory `dir`
/// (names joined with '/', at least one), following no link on the way. No
/// descriptor (errno set) when it cannot.
unique_fd open_dir_below(int dir, std::string_view relative);

/// Whether the open directory `dir` is the directory `top` (device and
/// inode) or lies below it, judged by climbing ".." up to the host root. False
/// when it cannot climb.
bool lies_within(int dir, const file_id& top);

/// Whether a failed open of a listed file (its errno: held_file::open_in, or
/// a directory on its way) found no regular file there: the name is gone, or
/// a link, directory, FIFO, socket or device took its place (or that of a
/// directory on its way). Otherwise a file is there that could not be opened.
/// The walk asks the same of a listed directory it could not open.
bool is_gone(int error);

/// A regular file held open for reading, with the open directory that holds it
/// and its name there, so that the copy and the removal reach this very file
/// whatever is renamed meanwhile.
class held_file {
 public:
  held_file() = default;
  held_file(held_file&&) noexcept = default;
  held_file& operator=(held_file&&) noexcept = default;

  /// Opens `name` in the open directory `dir` (borrowed: it must stay open as
  /// long as this is used), following no link and never blocking. False, with
  /// errno set, when it cannot be opened or is no regular file (EINVAL); see
  /// is_gone.
  [[nodiscard]] bool open_in(int dir, std::string_view name);

  /// Opens the file a DOS target names. Links in the target are followed, a
  /// link as its last name too: what is held is the file the target leads to,
  /// in the directory that holds that file.
  [[nodiscard]] bool open_target(const char* dos_path);

  int fd() const { return file_.get(); }
  /// The status of the open file, as it was when it was opened.
  const struct stat& status() const { return status_; }
  /// The open directory that holds the file (-1 before an open).
  int dir() const { return dir_; }
  /// The file's host name in that directory: never empty once opened.
  const std::string& name() const { return name_; }

  /// Removes the file by its name in the held directory, but only while that
  /// name still names the held file (device and inode). False, with errno set,
  /// when it stays: ENOENT when the name is gone, ESTALE when it names another
  /// file, or the removal's own error.
  [[nodiscard]] bool remove() const;

 private:
  unique_fd file_;
  unique_fd own_dir_;  // set when the directory was opened here
  int dir_ = -1;
  std::string name_;
  struct stat status_ {};
};

}  // namespace dos
