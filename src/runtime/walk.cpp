#include "runtime/walk.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <dirent.h>

#include "runtime/dos_path.h"

namespace dos {

namespace {

struct entry {
  std::string name;
  unsigned char type;
};

std::string join(const std::string& dir, const char* name) {
  std::string out = dir;
  char last = out.empty() ? '\0' : out.back();
  if (!out.empty() && !is_separator(last) && last != ':') out += '/';
  out += name;
  return out;
}

bool read_names(const std::string& host, std::vector<entry>& out) {
  DIR* dir = ::opendir(host.c_str());
  if (!dir) return false;
  errno = 0;
  while (const dirent* e = ::readdir(dir)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    out.push_back({e->d_name, e->d_type});
  }
  bool ok = errno == 0;
  ::closedir(dir);
  return ok;
}

struct walker {
  ftw_callback fn;
  dev_t device;

  int walk_dir(const std::string& host, const std::string& dos_dir) {
    std::vector<entry> entries;
    if (!read_names(host, entries)) return -1;
    for (const entry& e : entries) {
      std::string path = join(dos_dir, e.name.c_str());
      if (path.size() > max_path) return -1;
      std::string host_child = host == "/" ? "/" + e.name : host + "/" + e.name;
      unsigned char type = e.type;
      struct stat st;
      bool descend = false;
      // Only directories need a status: regular files are known from the listing.
      if (type == DT_UNKNOWN || type == DT_DIR) {
        if (::lstat(host_child.c_str(), &st) != 0) {
          type = DT_UNKNOWN;
        } else {
          type = S_ISREG(st.st_mode)   ? DT_REG
                 : S_ISDIR(st.st_mode) ? DT_DIR
                                       : DT_LNK;
          descend = type == DT_DIR && st.st_dev == device && !is_drive_root(host_child);
        }
      }
      int flag = type == DT_REG ? FTW_F : type == DT_DIR ? FTW_D : type == DT_UNKNOWN ? FTW_NS : FTW_SPECIAL;
      if (!has_dos_name(e.name)) {
        flag = FTW_NS;
        descend = false;
      }
      if (int r = fn(path.data(), nullptr, flag)) return r;
      // The callback may have rewritten the path in place.
      if (descend)
        if (int r = walk_dir(host_child, join(dos_dir, e.name.c_str()))) return r;
    }
    return 0;
  }
};

}  // namespace

int ftw(const char* dir, ftw_callback fn, int) {
  std::string path = dir;
  auto host = resolve(path);
  struct stat st;
  if (!host || ::stat(host->c_str(), &st) != 0) return -1;
  if (!S_ISDIR(st.st_mode)) return fn(path.data(), nullptr, S_ISREG(st.st_mode) ? FTW_F : FTW_SPECIAL);
  if (int r = fn(path.data(), nullptr, FTW_D)) return r;
  walker w{fn, st.st_dev};
  return w.walk_dir(*host, dir);
}

}  // namespace dos
