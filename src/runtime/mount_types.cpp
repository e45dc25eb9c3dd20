#include "runtime/mount_types.h"

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

#include <sys/sysmacros.h>

namespace dos {

std::string file_system_type(std::string_view mountinfo, dev_t dev) {
  // Each line: id parent major:minor root point options [optional...] - type source ...
  size_t start = 0;
  while (start < mountinfo.size()) {
    size_t end = mountinfo.find('\n', start);
    if (end == std::string_view::npos) end = mountinfo.size();
    std::istringstream fields{std::string(mountinfo.substr(start, end - start))};
    start = end + 1;
    std::string id, parent, numbers, word;
    if (!(fields >> id >> parent >> numbers)) continue;
    unsigned major_number = 0, minor_number = 0;
    if (std::sscanf(numbers.c_str(), "%u:%u", &major_number, &minor_number) != 2) continue;
    if (makedev(major_number, minor_number) != dev) continue;
    while (fields >> word)
      if (word == "-") break;
    if (fields >> word) return word;
  }
  return "";
}

namespace {

std::string read_mountinfo() {
  std::ifstream in("/proc/self/mountinfo");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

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
