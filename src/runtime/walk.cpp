#include "runtime/walk.h"

#include <cerrno>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include "runtime/dos_path.h"
#include "runtime/drive_table.h"
#include "runtime/mount_types.h"

namespace dos {

namespace {

const ftw_entry_info* g_entry = nullptr;

// The directory no walk enters; st_ino 0 while none is set.
struct stat g_never_enter {};

// A ':' is a drive's only in "X:", which takes a name without a separator.
std::string join(const std::string& dir, std::string_view name) {
  std::string out = dir;
  bool bare_drive = !out.empty() && drive_prefix_length(out) == out.size();
  if (!out.empty() && !bare_drive && !is_separator(out.back())) out += '/';
  out += name;
  return out;
}

bool is_never_entered(const struct stat& st) {
  return g_never_enter.st_ino != 0 && st.st_ino == g_never_enter.st_ino && st.st_dev == g_never_enter.st_dev;
}

struct walker {
  ftw_callback fn;

  // Whether a directory, just opened, is one the walk goes into: not the
  // quarantine, and on another file system only one that holds files.
  static bool worth_entering(const struct stat& st, dev_t parent_device) {
    if (is_never_entered(st)) return false;
    return st.st_dev == parent_device || !is_pseudo_file_system(file_system_type(st.st_dev));
  }

  // Walks the entries of an open directory, which stays open (its entries are
  // acted on through it) until they are all done.
  int walk_dir(int fd, dev_t device, const std::string& host, const std::string& dos_dir,
               const std::string& below) {
    std::vector<dir_entry> entries;
    if (!read_entries(fd, entries)) return -1;
    for (const dir_entry& e : entries) {
      std::string path = join(dos_dir, e.name);
      if (path.size() > max_path) return -1;
      unsigned char type = e.type;
      if (type == DT_UNKNOWN) {
        struct stat st;
        type = ::fstatat(fd, e.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ? DT_UNKNOWN
               : S_ISREG(st.st_mode)                                          ? DT_REG
               : S_ISDIR(st.st_mode)                                          ? DT_DIR
                                                                              : DT_LNK;
      }
      int flag = type == DT_REG ? FTW_F : type == DT_DIR ? FTW_D : type == DT_UNKNOWN ? FTW_NS : FTW_SPECIAL;
      ftw_entry_info info{fd, e.name, below};
      g_entry = &info;
      int r = fn(path.data(), nullptr, flag);
      g_entry = nullptr;
      if (r) return r;
      if (flag != FTW_D) continue;

      std::string host_child = host == "/" ? "/" + e.name : host + "/" + e.name;
      if (is_drive_root(host_child)) continue;  // that drive is scanned as itself
      // Never through a link: a directory swapped for one since it was listed
      // is passed over, as is one that went away.
      unique_fd child(::openat(fd, e.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (!child) {
        if (errno == ELOOP || errno == ENOTDIR || errno == ENOENT) continue;
        return -1;
      }
      struct stat st;
      if (::fstat(child.get(), &st) != 0) return -1;
      if (!worth_entering(st, device)) continue;
      std::string child_below = below.empty() ? e.name : below + "/" + e.name;
      if (int sub = walk_dir(child.get(), st.st_dev, host_child, join(dos_dir, e.name), child_below)) return sub;
    }
    return 0;
  }
};

}  // namespace

const ftw_entry_info* ftw_entry() { return g_entry; }

int ftw_at(const held_dir& start, const char* dos_dir, ftw_callback fn) {
  std::string path = dos_dir;
  if (int r = fn(path.data(), nullptr, FTW_D)) return r;
  struct stat st;
  if (::fstat(start.fd.get(), &st) != 0) return -1;
  walker w{fn};
  return w.walk_dir(start.fd.get(), st.st_dev, start.host, dos_dir, "");
}

int ftw(const char* dir, ftw_callback fn, int) {
  held_dir start;
  if (!open_dir(dir, start)) {
    // Not a directory (any more): the start alone, as the file it is.
    std::string path = dir;
    auto host = resolve(path);
    struct stat st;
    if (!host || ::stat(host->c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return -1;
    return fn(path.data(), nullptr, S_ISREG(st.st_mode) ? FTW_F : FTW_SPECIAL);
  }
  return ftw_at(start, dir, fn);
}

void ftw_never_enter(const char* dos_dir) {
  g_never_enter = {};
  auto host = resolve(dos_dir);
  struct stat st;
  if (host && ::lstat(host->c_str(), &st) == 0 && S_ISDIR(st.st_mode)) g_never_enter = st;
}

}  // namespace dos
