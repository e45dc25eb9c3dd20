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

namespace {

bool is_substituted(const std::string& type) {
  return strcasecmp(type.c_str(), "subst") == 0 || strcasecmp(type.c_str(), "join") == 0;
}

}  // namespace

std::vector<std::string> list_drives(int mask) {
  std::vector<std::string> roots;
  // Ended however the list ends, a shortage of memory included.
  std::unique_ptr<dos::mount_enumeration, decltype(&dos::endmntent)> handle(dos::setmntent("/etc/mnttab", "r"),
                                                                            dos::endmntent);
  while (const dos::mntent* e = dos::getmntent(handle.get())) {
    const char* type = e->mnt_type.c_str();
    if (strcasecmp(type, "fd") == 0 && !(mask & drives_floppy)) continue;
    if (is_substituted(e->mnt_type) && !(mask & drives_subst)) continue;
    if (strcasecmp(type, "net") == 0 && !(mask & drives_net)) continue;
    roots.push_back(e->mnt_dir);
    normalize_path(roots.back());
  }
  return roots;
}

void leave_target_drives_to_their_scan(const std::vector<std::string>& list, bool drive_list) {
  std::vector<dos::file_id> left, entered_once;
  for (const std::string& target : list) {
    auto host = dos::resolve(target);
    if (!host) continue;
    auto id = dos::identify(AT_FDCWD, host->c_str(), 0);
    if (id && dos::is_drive_root(*id)) left.push_back(*id);
  }
  // A substituted or joined drive shows files of the drive below it: they are
  // scanned where a walk meets them, once. Under a drive list every other
  // drive is scanned as itself or was left out by its type.
  for (const dos::drive& d : dos::drive_table()) {
    auto id = dos::identify(AT_FDCWD, d.root.c_str(), 0);
    if (!id) continue;
    if (is_substituted(d.type))
      entered_once.push_back(*id);
    else if (drive_list)
      left.push_back(*id);
  }
  dos::ftw_leave_to_targets(std::move(left), std::move(entered_once));
}

}  // namespace nimb
