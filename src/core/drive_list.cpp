#include "core/drive_list.h"

#include <strings.h>

#include "runtime/mount_table.h"

namespace nimb {

void normalize_path(char* path) {
  for (char* c = path; *c; ++c) {
    if (c[1] == ':' && *c >= 'a' && *c <= 'z') *c = static_cast<char>(*c - 'a' + 'A');
    if (*c == '/') *c = '\\';
  }
}

void normalize_path(std::string& path) { normalize_path(path.data()); }

std::vector<std::string> list_drives(int mask) {
  std::vector<std::string> roots;
  dos::mount_enumeration* handle = dos::setmntent("/etc/mnttab", "r");
  while (const dos::mntent* e = dos::getmntent(handle)) {
    const char* type = e->mnt_type.c_str();
    if (strcasecmp(type, "fd") == 0 && !(mask & drives_floppy)) continue;
    if ((strcasecmp(type, "subst") == 0 || strcasecmp(type, "join") == 0) && !(mask & drives_subst))
      continue;
    if (strcasecmp(type, "net") == 0 && !(mask & drives_net)) continue;
    roots.push_back(e->mnt_dir);
    normalize_path(roots.back());
  }
  dos::endmntent(handle);
  return roots;
}

}  // namespace nimb
