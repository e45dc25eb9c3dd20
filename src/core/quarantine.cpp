#include "core/quarantine.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "core/fatal_signals.h"
#include "core/printable.h"
#include "core/startup.h"
#include "runtime/dos_path.h"
#include "runtime/errors.h"
#include "runtime/files.h"
#include "runtime/held_file.h"
#include "runtime/walk.h"

namespace nimb {

namespace {

// The copy being written, for discard_partial_copy: its directory (-1 when
// none is) and its name there.
volatile std::sig_atomic_t partial_copy_dir = -1;
char partial_copy_name[512];

// A name as DOS compares it: regardless of the case of A-Z.
std::string folded(std::string name) {
  dos::strlwr(name.data());
  return name;
}

// The names in the quarantine, regardless of case, as DOS sees them taken.
std::set<std::string> taken_names(int dir) {
  std::vector<dos::dir_entry> entries;
  dos::read_entries(dir, entries);
  std::set<std::string> taken;
  for (const dos::dir_entry& e : entries) taken.insert(folded(e.name));
  return taken;
}

// Copies the bytes in [from, to) to where the copy stands; `to` becomes the
// end of what was read, less where the file has shrunk meanwhile.
bool copy_range(int source, int copy, off_t from, off_t& to) {
  char buffer[65536];
  for (off_t at = from; at < to;) {
    size_t want = to - at < static_cast<off_t>(sizeof buffer) ? static_cast<size_t>(to - at) : sizeof buffer;
    ssize_t n = ::pread(source, buffer, want, at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) {
      to = at;
      break;
    }
    if (!dos::write_all(copy, buffer, static_cast<size_t>(n))) return false;
    at += n;
  }
  return true;
}

// Copies the first `size` bytes, or fewer when the file has shrunk: a file
// grown since it was scanned must not fill the quarantine's disk. Holes stay
// holes, so that a file of holes cannot fill it either; a file without any
// costs two seeks more.
bool copy_contents(int source, int copy, off_t size) {
  off_t at = 0;       // the copy's length so far, the holes in it included
  off_t written = 0;  // where the copy stands: the end of what was written
  bool seeks = true;
  while (at < size) {
    off_t data = at, hole = size;
    if (seeks) {
      data = ::lseek(source, at, SEEK_DATA);
      if (data < 0 && errno == ENXIO) {
        // Holes alone from here to the end of the file, as it ends now.
        struct stat st;
        if (::fstat(source, &st) != 0) return false;
        at = std::max(at, std::min(size, st.st_size));
        break;
      }
      if (data < 0) {
        // A file system that cannot tell: all of it is data.
        seeks = false;
        data = at;
      } else {
        hole = ::lseek(source, data, SEEK_HOLE);
        if (hole < 0) hole = size;
        // A hole punched between the two seeks: a byte at least, so that
        // the copy goes on.
        hole = std::max(hole, data + 1);
      }
    }
    if (data >= size) {
      at = size;
      break;
    }
    if (data != written && ::lseek(copy, data, SEEK_SET) != data) return false;
    off_t want = std::min(hole, size), end = want;
    if (!copy_range(source, copy, data, end)) return false;
    written = at = end;
    if (end < want) break;  // the file has shrunk
  }
  // A copy that ends in a hole gets its length without a byte written there.
  return written == at || ::ftruncate(copy, at) == 0;
}

// Creates `name` exclusively and marks it as the copy being written. Every
// signal that ends the process waits in between, faults too (those lines
// cannot fault): one that came as the copy was created would leave it behind.
int create_marked(int dir, const std::string& name) {
  fatal_signals_held held(/*faults_too=*/true);
  int fd = ::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd >= 0) {
    std::snprintf(partial_copy_name, sizeof partial_copy_name, "%s", name.c_str());
    partial_copy_dir = dir;
  }
  return fd;
}

// The base name cut to at most `room` bytes, on a whole UTF-8 character where
// that leaves a name; never empty.
std::string fitted(const std::string& base, size_t room) {
  if (base.size() <= room) return base;
  size_t cut = room;
  while (cut > 0 && (static_cast<unsigned char>(base[cut]) & 0xC0) == 0x80) --cut;
  return base.substr(0, cut > 0 ? cut : std::max<size_t>(room, 1));
}

// Creates the copy under the first free name: the base name, else the base
// name with ".000" to ".999", the base cut short where the name would not fit
// the file system. Created exclusively, so that a name taken meanwhile
// (another run, another user) is never overwritten but passed by. A
// destination longer than the system's 512-byte buffer is never used. The
// descriptor of the copy, marked as being written, or -1 with `result` set.
int create_copy(int dir, const std::string& base, std::string& name, int& result) {
  std::set<std::string> taken = taken_names(dir);
  long limit = ::fpathconf(dir, _PC_NAME_MAX);
  size_t name_max = limit > 4 ? static_cast<size_t>(limit) : NAME_MAX;
  for (int counter = -1; counter <= 999; ++counter) {
    char number[8] = "";
    if (counter >= 0) std::snprintf(number, sizeof number, ".%03d", counter);
    name = fitted(base, name_max - std::strlen(number)) + number;
    if (quarantine_dir.size() + 1 + name.size() >= 512) {
      result = -3;
      return -1;
    }
    if (taken.count(folded(name))) continue;
    int fd = create_marked(dir, name);
    if (fd >= 0) return fd;
    if (errno != EEXIST) {
      result = -3;
      return -1;
    }
  }
  result = -2;
  return -1;
}

// What /QC met that it could not do or read, for its status.
bool clean_failed = false;

void report_unusable_quarantine(int error) {
  std::string buffer;
  std::string reason = error == ELOOP   ? "it is a link"
                       : error == EPERM ? "it belongs to another user"
                                        : dos::strerror(error);
  std::printf("Could not use the quarantine directory %s: %s\n", printable(quarantine_dir.c_str(), buffer),
              reason.c_str());
}

}  // namespace

bool open_quarantine_dir(dos::held_dir& out) {
  auto host = dos::resolve(quarantine_dir);
  if (!host) return false;
  // Never through a link, never one that someone else owns: live malware goes
  // there, and /QC deletes everything in it.
  dos::unique_fd fd(::open(host->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat st;
  if (!fd) {
    // A link fails as a plain file does; tell them apart for the message.
    if (errno == ENOTDIR && ::lstat(host->c_str(), &st) == 0 && S_ISLNK(st.st_mode)) errno = ELOOP;
    return false;
  }
  if (::fstat(fd.get(), &st) != 0) return false;
  if (st.st_uid != ::geteuid()) {
    errno = EPERM;
    return false;
  }
  // One that others may enter or write is made private first: they could
  // delete copies, or take every free name.
  if ((st.st_mode & 077) && ::fchmod(fd.get(), st.st_mode & 0700) != 0) return false;
  out.fd = std::move(fd);
  return true;
}

bool in_quarantine(int dir) {
  // The directory itself, not what a link of its name leads to, as the walk
  // judges it.
  auto host = dos::resolve(quarantine_dir);
  struct stat st;
  if (!host || ::lstat(host->c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  return dos::lies_within(dir, {st.st_dev, st.st_ino});
}

int quarantine_file(const dos::held_file& file) {
  if (file.fd() < 0) return -1;
  dos::held_dir dir;
  if (!open_quarantine_dir(dir)) return -3;
  std::string name;
  int result = 0;
  int copy = create_copy(dir.fd.get(), file.name(), name, result);
  if (copy < 0) return result;
  // The caller deletes the infected file as soon as this succeeds: the copy
  // and the name that holds it must be on disk first.
  bool ok = copy_contents(file.fd(), copy, file.status().st_size) && ::fsync(copy) == 0;
  ok = ::close(copy) == 0 && ok;
  ok = ok && ::fsync(dir.fd.get()) == 0;
  if (!ok) ::unlinkat(dir.fd.get(), name.c_str(), 0);
  partial_copy_dir = -1;
  return ok ? 0 : -3;
}

void discard_partial_copy() {
  int dir = partial_copy_dir;
  if (dir >= 0) ::unlinkat(dir, partial_copy_name, 0);
}

int remove_quarantined_file(char* path, const struct stat*, int flag) {
  const dos::ftw_entry_info* entry = dos::ftw_entry();
  std::string buffer;
  if (flag == dos::FTW_DNR) {
    clean_failed = true;
    std::printf("Could not read %s: %s\n", printable(path, buffer), dos::strerror(entry->error).c_str());
    return 0;
  }
  // Everything but a directory goes: a link itself (unlinkat never follows
  // one), a FIFO, a socket, a device node.
  if (flag == dos::FTW_D || !entry) return 0;
  if (::unlinkat(entry->dir, std::string(entry->name).c_str(), 0) == 0) {
    std::printf("Removed %s\n", printable(path, buffer));
  } else if (flag != dos::FTW_F && (errno == ENOENT || errno == EISDIR)) {
    // An entry whose kind was not known: gone meanwhile, or a directory.
  } else {
    clean_failed = true;
    std::printf("Could not remove %s: %s\n", printable(path, buffer), dos::strerror(errno).c_str());
  }
  return 0;
}

int clean_quarantine() {
  dos::held_dir dir;
  if (!open_quarantine_dir(dir)) {
    report_unusable_quarantine(errno);
    return 2;
  }
  clean_failed = false;
  // A directory mounted inside holds another file system's files, not copies.
  dos::ftw_at(dir, quarantine_dir.c_str(), remove_quarantined_file, dos::ftw_mounts::stay);
  return clean_failed ? 2 : 0;
}

}  // namespace nimb
