/*
 * Walks the drive table for the mount enumeration: each handle keeps the next drive's index and
 * one entry that getmntent rewrites on every call.
 */
#include "runtime/mount_table.h"

#include <memory>

#include "runtime/drive_table.h"

namespace dos {

struct mount_enumeration {
  size_t next = 0;
  mntent entry;
};

// The caller owns the enumeration until endmntent.
mount_enumeration* setmntent(const char*, const char*) { return std::make_unique<mount_enumeration>().release(); }

const mntent* getmntent(mount_enumeration* handle) {
  const auto& drives = drive_table();
  if (!handle || handle->next >= drives.size()) return nullptr;
  const drive& d = drives[handle->next++];
  // Shifts the letter from 'A'-based to 'a'-based, so drive 'C' gives "c:/".
  handle->entry.mnt_dir = {static_cast<char>(d.letter - 'A' + 'a'), ':', '/'};
  handle->entry.mnt_type = d.type;
  return &handle->entry;
}

int endmntent(mount_enumeration* handle) {
  // Deletes the handle that setmntent released.
  std::unique_ptr<mount_enumeration> owned(handle);
  return 1;
}

}  // namespace dos
