#include "runtime/mount_table.h"

#include "runtime/drive_table.h"

namespace dos {

struct mount_enumeration {
  size_t next = 0;
  mntent entry;
};

mount_enumeration* setmntent(const char*, const char*) { return new mount_enumeration; }

const mntent* getmntent(mount_enumeration* handle) {
  const auto& drives = drive_table();
  if (!handle || handle->next >= drives.size()) return nullptr;
  const drive& d = drives[handle->next++];
  handle->entry.mnt_dir = {static_cast<char>(d.letter - 'A' + 'a'), ':', '/'};
  handle->entry.mnt_type = d.type;
  return &handle->entry;
}

int endmntent(mount_enumeration* handle) {
  delete handle;
  return 1;
}

}  // namespace dos
