#include "tui/file_lists.h"

#include <cstring>
#include <new>
#include <string>

#include <fcntl.h>

#include "core/drive_list.h"
#include "core/extensions.h"
#include "runtime/dos_path.h"
#include "runtime/files.h"
#include "runtime/walk.h"

namespace nimb {

dos::glob_t file_list;
dos::glob_t* collecting_list = &file_list;
int64_t scan_total_bytes = 0;
dos::held_dir scan_list_root;
dos::held_file scan_list_file;
std::vector<std::string> scan_list_below;
std::vector<unreadable_place> scan_list_unreadable;

namespace {

// The longest directory path a listing takes: "\*" or "\.." must still fit
// the system's 512-byte buffers.
constexpr size_t max_listing_path = dos::max_path - 3;

dos::glob_t* drive_list() {
  std::vector<std::string> roots = list_drives(drives_floppy | drives_subst | drives_net);
  if (roots.empty()) return nullptr;
  file_list.gl_pathv = std::move(roots);
  file_list.gl_pathc = file_list.gl_pathv.size();
  return &file_list;
}

dos::glob_t* listing(const std::string& dir) {
  if (dir.size() > max_listing_path) return nullptr;
  std::string self = dir + "\\.";
  std::string parent = dir + "\\..";
  std::string pattern = dir + "\\*";
  normalize_path(self);
  normalize_path(parent);
  normalize_path(pattern);
  file_list.gl_offs = 2;
  if (dos::glob(pattern.c_str(), dos::GLOB_DOOFFS | dos::GLOB_NOESCAPE | dos::GLOB_MARK, nullptr,
                &file_list) != 0)
    return nullptr;
  file_list.gl_pathv[0] = std::move(self);
  file_list.gl_pathv[1] = std::move(parent);
  return &file_list;
}

dos::glob_t* scan_list(std::string target) {
  collecting_list = &file_list;
  scan_total_bytes = 0;
  file_list.gl_pathc = 0;
  file_list.gl_pathv.clear();
  int result;
  // The target is looked up once: the list and the scan both go through it.
  int kind = dos::open_target_dir(target.c_str(), scan_list_root);
  if (kind > 0) {
    result = dos::ftw_at(scan_list_root, target.c_str(), collect_scan_file);
  } else if (kind < 0) {
    result = -1;
  } else {
    // A file, or a name that is missing: the scan reports it when it fails.
    struct stat status {};
    if (scan_list_file.open_target(target.c_str())) {
      status.st_size = scan_list_file.status().st_size;
    } else {
      scan_list_file = {};
      status.st_size = file_size(target.c_str());
    }
    result = collect_scan_file(target.data(), &status, dos::FTW_F);
  }
  if (result != 0) return nullptr;
  return &file_list;
}

}  // namespace

void release_file_list() {
  dos::globfree(&file_list);
  scan_list_below.clear();
  scan_list_unreadable.clear();
  scan_list_root = {};
  scan_list_file = {};
}

dos::glob_t* build_file_list(const char* path, int for_scan) {
  release_file_list();
  try {
    dos::glob_t* built = nullptr;
    if (std::strcmp(path, "-/") == 0) {
      built = drive_list();
    } else if (std::strlen(path) <= dos::max_path) {
      std::string dir = path;
      normalize_path(dir);
      bool had_backslash = !dir.empty() && dir.back() == '\\';
      if (had_backslash) dir.pop_back();
      if (for_scan == 0)
        built = listing(dir);
      else
        built = scan_list(had_backslash ? dir + '\\' : dir);
    }
    if (built) return built;
  } catch (const std::bad_alloc&) {
  }
  // A failed build leaves nothing behind for the next one to release.
  release_file_list();
  return nullptr;
}

int collect_scan_file(char* path, const struct stat* status, int flag) {
  const dos::ftw_entry_info* entry = dos::ftw_entry();
  if (flag == dos::FTW_DNR) {
    // The target itself fails the list; a place in its tree is told, and
    // the rest of the tree is scanned.
    if (entry->name.empty()) return -1;
    try {
      std::string copy = path;
      normalize_path(copy);
      scan_list_unreadable.push_back({std::move(copy), entry->error});
    } catch (const std::bad_alloc&) {
      return -1;
    }
    return 0;
  }
  if (flag != dos::FTW_F) return 0;
  if (!is_scan_candidate(path)) return 0;
  try {
    dos::glob_t& list = *collecting_list;
    std::string copy = path;
    normalize_path(copy);
    // The walk reads no status it does not need; the size is measured here,
    // where the walk holds the file.
    uint32_t size = 0;
    if (status) {
      size = clamp_size(status->st_size);
    } else if (entry) {
      struct stat found;
      std::string name(entry->name);
      if (::fstatat(entry->dir, name.c_str(), &found, AT_SYMLINK_NOFOLLOW) == 0) size = clamp_size(found.st_size);
    } else {
      size = file_size(copy.c_str());
    }
    std::string below;
    if (entry) {
      below = entry->dir_below;
      if (!below.empty()) below += '/';
      below += entry->name;
    }
    list.gl_pathv.push_back(std::move(copy));
    list.gl_pathc = list.gl_pathv.size();
    scan_list_below.push_back(std::move(below));
    scan_total_bytes += size;
  } catch (const std::bad_alloc&) {
    return -1;
  }
  return 0;
}

uint32_t clamp_size(off_t size) {
  if (size <= 0) return 0;
  // A size past 32 bits stays as large as it can be, never wraps to a small one.
  return size > static_cast<off_t>(UINT32_MAX) ? UINT32_MAX : static_cast<uint32_t>(size);
}

uint32_t file_size(const char* path) {
  struct stat status;
  if (dos::stat(path, &status) != 0) return 0;
  return clamp_size(status.st_size);
}

}  // namespace nimb
