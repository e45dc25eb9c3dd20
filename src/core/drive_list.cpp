#include "core/drive_list.h"

#include <strings.h>

#include "runtime/dos_path.h"
#include "runtime/mount_table.h"

namespace nimb {

void normalize_path(char* path) {
  // Linux names may hold ':'; only one in second place makes a drive.
  if (dos::drive_prefix_length(path) && path[0] >= 'a') path[0] = static_cast<char>(path[0] - 'a' + 'A');
  for (char* c = path; *c; ++c)
    if (*c == '/') *c = '\\';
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
