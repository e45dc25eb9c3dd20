#include "core/drive_list.h"

#include <memory>

#include <fcntl.h>
#include <strings.h>

#include "runtime/dos_path.h"
#include "runtime/drive_table.h"
#include "runtime/held_file.h"
#include "runtime/mount_table.h"
#include "runtime/walk.h"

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
  // Ended however the list ends, a shortage of memory included.
  std::unique_ptr<dos::mount_enumeration, decltype(&dos::endmntent)> handle(dos::setmntent("/etc/mnttab", "r"),
                                                                            dos::endmntent);
  while (const dos::mntent* e = dos::getmntent(handle.get())) {
    const char* type = e->mnt_type.c_str();
    if (strcasecmp(type, "fd") == 0 && !(mask & drives_floppy)) continue;
    if ((strcasecmp(type, "subst") == 0 || strcasecmp(type, "join") == 0) && !(mask & drives_subst))
      continue;
    if (strcasecmp(type, "net") == 0 && !(mask & drives_net)) continue;
    roots.push_back(e->mnt_dir);
    normalize_path(roots.back());
  }
  return roots;
}

void leave_target_drives_to_their_scan(const std::vector<std::string>& list, bool drive_list) {
  std::vector<dos::file_id> roots;
  if (!drive_list) {
    for (const std::string& target : list) {
      auto host = dos::resolve(target);
      if (!host) continue;
      auto id = dos::identify(AT_FDCWD, host->c_str(), 0);
      if (id && dos::is_drive_root(*id)) roots.push_back(*id);
    }
  }
  dos::ftw_leave_to_targets(drive_list, std::move(roots));
}

}  // namespace nimb
