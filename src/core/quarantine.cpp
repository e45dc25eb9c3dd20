#include "core/quarantine.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "core/printable.h"
#include "core/startup.h"
#include "runtime/dos_path.h"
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

bool copy_contents(int source, int copy) {
  char buffer[65536];
  off_t at = 0;
  for (;;) {
    ssize_t n = ::pread(source, buffer, sizeof buffer, at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    if (!dos::write_all(copy, buffer, static_cast<size_t>(n))) return false;
    at += n;
  }
}

// Creates the copy under the first free name: the base name, else the base
// name with ".000" to ".999". Created exclusively, so that a name taken
// meanwhile (another run, another user) is never overwritten but passed by.
// A name cut short by the 512-byte buffer would be some other file's name, so
// it is never used. The descriptor, or -1 with `result` set.
int create_copy(int dir, const char* base, std::string& name, int& result) {
  std::set<std::string> taken = taken_names(dir);
  char destination[512];
  for (int counter = -1; counter <= 999; ++counter) {
    int length = counter < 0 ? std::snprintf(destination, sizeof destination, "%s/%s", quarantine_dir.c_str(), base)
                             : std::snprintf(destination, sizeof destination, "%s/%s.%03d",
                                             quarantine_dir.c_str(), base, counter);
    if (length < 0 || static_cast<size_t>(length) >= sizeof destination) {
      result = -3;
      return -1;
    }
    name = dos::basename(destination);
    if (taken.count(folded(name))) continue;
    int fd = ::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
    if (errno != EEXIST) {
      result = -3;
      return -1;
    }
  }
  result = -2;
  return -1;
}

}  // namespace

bool open_quarantine_dir(dos::held_dir& out) {
  auto host = dos::resolve(quarantine_dir);
  if (!host) return false;
  // Never through a link, never one that someone else owns: live malware goes
  // there, and /QC deletes everything in it.
  dos::unique_fd fd(::open(host->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat st;
  if (!fd || ::fstat(fd.get(), &st) != 0) return false;
  if (st.st_uid != ::geteuid()) {
    errno = EPERM;
    return false;
  }
  out.fd = std::move(fd);
  return true;
}

int quarantine_file(const char* path, const dos::held_file& file) {
  const char* base = dos::basename(path);
  if (!base) return -1;
  dos::held_dir dir;
  if (!open_quarantine_dir(dir)) return -3;
  std::string name;
  int result = 0;
  int copy = create_copy(dir.fd.get(), base, name, result);
  if (copy < 0) return result;

  std::snprintf(partial_copy_name, sizeof partial_copy_name, "%s", name.c_str());
  partial_copy_dir = dir.fd.get();
  // The caller deletes the infected file as soon as this succeeds: the copy
  // and the name that holds it must be on disk first.
  bool ok = copy_contents(file.fd(), copy) && ::fsync(copy) == 0;
  ok = ::close(copy) == 0 && ok;
  ok = ok && ::fsync(dir.fd.get()) == 0;
  if (!ok) ::unlinkat(dir.fd.get(), name.c_str(), 0);
  partial_copy_dir = -1;
  return ok ? 0 : -3;
}

int quarantine_file(const char* path) {
  if (!path) return -1;
  dos::held_file file;
  if (!file.open_target(path)) return -3;
  return quarantine_file(path, file);
}

void discard_partial_copy() {
  int dir = partial_copy_dir;
  if (dir >= 0) ::unlinkat(dir, partial_copy_name, 0);
}

int remove_quarantined_file(char* path, const struct stat*, int flag) {
  const dos::ftw_entry_info* entry = dos::ftw_entry();
  if (flag != dos::FTW_F || !entry) return 0;
  if (::unlinkat(entry->dir, std::string(entry->name).c_str(), 0) == 0) {
    std::string buffer;
    std::printf("Removed %s\n", printable(path, buffer));
  }
  return 0;
}

int clean_quarantine() {
  dos::held_dir dir;
  if (open_quarantine_dir(dir)) dos::ftw_at(dir, quarantine_dir.c_str(), remove_quarantined_file);
  return 0;
}

}  // namespace nimb
