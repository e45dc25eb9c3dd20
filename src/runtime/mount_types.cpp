#include "runtime/mount_types.h"

#include <map>

#include "runtime/host_mounts.h"

namespace dos {

std::string file_system_type(std::string_view mountinfo, dev_t dev) {
  for (const host_mount& m : parse_mountinfo(mountinfo))
    if (m.dev == dev) return m.type;
  return "";
}

std::string file_system_type(dev_t dev) {
  // Devices are met again and again in a walk; each is looked up once.
  static std::map<dev_t, std::string> known;
  static std::string table = read_mountinfo();
  if (auto found = known.find(dev); found != known.end()) return found->second;
  std::string type = file_system_type(table, dev);
  if (type.empty()) {
    table = read_mountinfo();
    type = file_system_type(table, dev);
  }
  known.emplace(dev, type);
  return type;
}

}  // namespace dos
