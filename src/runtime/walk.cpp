#include "runtime/walk.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include "runtime/dos_path.h"
#include "runtime/drive_table.h"
#include "runtime/mount_types.h"

namespace dos {

namespace {

const ftw_entry_info* g_entry = nullptr;

// What no walk reports or enters.
std::vector<file_id> g_passed_over;

// What walks report but do not enter; and what they enter only where they
// first meet it, which then joins the first.
std::vector<file_id> g_left;
std::vector<file_id> g_entered_once;

bool contains(const std::vector<file_id>& ids, const file_id& id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// A ':' is a drive's only in "X:", which takes a name without a separator.
std::string join(const std::string& dir, std::string_view name) {
  std::string out = dir;
  bool bare_drive = !out.empty() && drive_prefix_length(out) == out.size();
  if (!out.empty() && !bare_drive && !is_separator(out.back())) out += '/';
  out += name;
  return out;
}

bool is_passed_over(const file_id& id) { return contains(g_passed_over, id); }

// The inode the listing gives is a first test that costs no system call; only
// an entry that passes it is looked at.
bool is_passed_over(int dir, const dir_entry& e) {
  if (std::none_of(g_passed_over.begin(), g_passed_over.end(), [&](const file_id& p) { return p.ino == e.ino; }))
    return false;
  auto id = identify(dir, e.name.c_str(), AT_SYMLINK_NOFOLLOW);
  return id && is_passed_over(*id);
}

// Points ftw_entry at the entry for the length of its callback, however the
// callback ends.
struct entry_reported {
  explicit entry_reported(const ftw_entry_info& info) { g_entry = &info; }
  ~entry_reported() { g_entry = nullptr; }
  entry_reported(const entry_reported&) = delete;
  entry_reported& operator=(const entry_reported&) = delete;
};

// The mount an open directory lies on; 0 where the kernel does not tell,
// and the device alone then tells one file system from another.
std::optional<uint64_t> mount_of(int dir) {
  struct statx st;
  if (::statx(dir, "", AT_EMPTY_PATH | AT_STATX_DONT_SYNC, STATX_MNT_ID, &st) != 0) return std::nullopt;
  return (st.stx_mask & STATX_MNT_ID) ? st.stx_mnt_id : 0;
}

struct walker {
  ftw_callback fn;
  // Set when the walk stays on the mount of its start: that mount.
  std::optional<uint64_t> start_mount;

  int report(std::string& path, int flag, const ftw_entry_info& info) const {
    entry_reported reported(info);
    return fn(path.data(), nullptr, flag);
  }

  // The directories from the start down to the one being walked.
  std::vector<file_id> way_down;

  // Whether a directory, just opened, is one the walk goes into: none left to
  // others, none that the walk is already in, and on another file system only
  // one that holds files, when the walk leaves its start's mount at all.
  // Nothing when its mount cannot be told.
  std::optional<bool> worth_entering(int fd, const file_id& dir) {
    if (contains(g_left, dir) || contains(way_down, dir)) return false;
    if (start_mount) {
      auto mount = mount_of(fd);
      if (!mount) return std::nullopt;
      if (*mount != *start_mount || dir.dev != way_down.front().dev) return false;
    } else if (dir.dev != way_down.back().dev && is_pseudo_file_system(file_system_type(dir.dev))) {
      return false;
    }
    auto once = std::find(g_entered_once.begin(), g_entered_once.end(), dir);
    if (once != g_entered_once.end()) {
      g_left.push_back(dir);
      g_entered_once.erase(once);
    }
    return true;
  }

  // Names a place that cannot be read, for the callback to tell; the walk
  // passes over it.
  int cannot_read(const std::string& dos_path, ftw_entry_info where, int error) const {
    std::string path = dos_path;
    where.error = error;
    return report(path, FTW_DNR, where);
  }

  // Reads the names of an open directory, `self` where its holder has it, and
  // walks them. It stays open (its entries are acted on through it) until
  // they are all done.
  int walk_dir(int fd, const std::string& dos_dir, const std::string& below, const ftw_entry_info& self) {
    std::vector<dir_entry> entries;
    if (!read_entries(fd, entries)) return cannot_read(dos_dir, self, errno);
    for (const dir_entry& e : entries) {
      unsigned char type = e.type;
      if (type == DT_UNKNOWN) {
        struct stat st;
        type = ::fstatat(fd, e.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ? DT_UNKNOWN
               : S_ISREG(st.st_mode)                                          ? DT_REG
               : S_ISDIR(st.st_mode)                                          ? DT_DIR
                                                                              : DT_LNK;
      }
      std::string path = join(dos_dir, e.name);
      if (path.size() > max_path) {
        // No DOS path can name it: what would be scanned or entered is told.
        if (type != DT_REG && type != DT_DIR) continue;
        if (int r = cannot_read(path, {fd, e.name, below, 0}, ENAMETOOLONG)) return r;
        continue;
      }
      // A directory is opened before it is reported, to tell whether it is
      // one passed over; never through a link: a directory swapped for one
      // since it was listed is passed over, as is one that went away.
      unique_fd child;
      file_id child_id{};
      int open_error = 0;
      if (type == DT_DIR) {
        child = unique_fd(::openat(fd, e.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        auto id = child ? identify(child.get(), "", AT_EMPTY_PATH) : std::nullopt;
        if (!id) {
          open_error = errno;
          child = unique_fd();
        } else if (is_passed_over(*id)) {
          continue;
        } else {
          child_id = *id;
        }
      } else if (is_passed_over(fd, e)) {
        continue;
      }

      int flag = type == DT_REG ? FTW_F : type == DT_DIR ? FTW_D : type == DT_UNKNOWN ? FTW_NS : FTW_SPECIAL;
      const ftw_entry_info here{fd, e.name, below, 0};
      if (int r = report(path, flag, here)) return r;
      if (flag != FTW_D) continue;

      // The callback may have rewritten the path it was given.
      path = join(dos_dir, e.name);
      if (!child) {
        if (is_gone(open_error)) continue;
        if (int r = cannot_read(path, here, open_error)) return r;
        continue;
      }
      auto enter = worth_entering(child.get(), child_id);
      if (!enter) {
        if (int r = cannot_read(path, here, errno)) return r;
        continue;
      }
      if (!*enter) continue;
      std::string child_below = below.empty() ? e.name : below + "/" + e.name;
      way_down.push_back(child_id);
      int sub = walk_dir(child.get(), path, child_below, here);
      way_down.pop_back();
      if (sub) return sub;
    }
    return 0;
  }
};

}  // namespace

const ftw_entry_info* ftw_entry() { return g_entry; }

int ftw_at(const held_dir& start, const char* dos_dir, ftw_callback fn, ftw_mounts mounts) {
  std::string path = dos_dir;
  if (int r = fn(path.data(), nullptr, FTW_D)) return r;
  walker w{fn, std::nullopt, {}};
  int fd = start.fd.get();
  auto id = identify(fd, "", AT_EMPTY_PATH);
  const ftw_entry_info self{fd, "", "", 0};
  if (!id || (mounts == ftw_mounts::stay && !(w.start_mount = mount_of(fd)))) return w.cannot_read(dos_dir, self, errno);
  w.way_down.push_back(*id);
  return w.walk_dir(fd, dos_dir, "", self);
}

void ftw_leave_to_targets(std::vector<file_id> left, std::vector<file_id> entered_once) {
  g_left = std::move(left);
  g_entered_once = std::move(entered_once);
}

void ftw_pass_over(const char* dos_path, last_link links) {
  auto host = resolve(dos_path);
  struct stat st;
  if (!host || (links == last_link::refuse ? ::lstat(host->c_str(), &st) : ::stat(host->c_str(), &st)) != 0) return;
  if (S_ISDIR(st.st_mode) || S_ISREG(st.st_mode)) g_passed_over.push_back({st.st_dev, st.st_ino});
}

}  // namespace dos
