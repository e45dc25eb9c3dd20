#include "runtime/trusted_dir.h"

#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "runtime/dos_path.h"

namespace dos {

namespace {

trust judge(const struct stat& st, uid_t user) {
  if (st.st_uid != user && st.st_uid != 0) return trust::foreign_owner;
  if (st.st_mode & S_IWOTH) return trust::anyone_writes;
  return trust::ok;
}

}  // namespace

trusted_dir open_trusted_dir(const char* dos_path) {
  trusted_dir out;
  auto host = resolve(dos_path);
  if (!host) host = to_host(dos_path);
  if (!host) return out;
  // The name is looked up once; everything after goes through what it found.
  // A path descriptor opens nothing, so a FIFO or a device there is harmless.
  unique_fd found(::open(host->c_str(), O_PATH | O_CLOEXEC));
  if (!found) return out;
  out.verdict = trust::unreadable;
  unique_fd dir(::openat(found.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  struct stat st;
  std::vector<dir_entry> entries;
  if (!dir || ::fstat(dir.get(), &st) != 0 || !read_entries(dir.get(), entries)) return out;
  uid_t user = ::geteuid();
  if ((out.verdict = judge(st, user)) != trust::ok) return out;
  for (const dir_entry& e : entries) {
    // An entry that cannot be reached now is one the reader cannot read
    // either; only the users judged above can make it appear.
    if (::fstatat(dir.get(), e.name.c_str(), &st, 0) != 0) continue;
    if ((out.verdict = judge(st, user)) != trust::ok) {
      out.entry = e.name;
      return out;
    }
  }
  out.fd = std::move(dir);
  return out;
}

}  // namespace dos
