#include "runtime/drive_table.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <sys/stat.h>

namespace dos {

namespace {

std::vector<drive> g_drives;
unsigned g_generation = 0;

// The roots' identities, and the table they were taken from.
std::vector<file_id> g_root_ids;
unsigned g_root_ids_generation = ~0u;

const char* const known_types[] = {"hd",  "fd",    "cdrom", "net", "subst", "join",
                                   "ram", "dblsp", "stac",  "jam", "???"};

bool is_known_type(std::string_view type) {
  return std::any_of(std::begin(known_types), std::end(known_types),
                     [&](const char* t) { return type == t; });
}

void sort_by_letter(std::vector<drive>& drives) {
  std::sort(drives.begin(), drives.end(),
            [](const drive& a, const drive& b) { return a.letter < b.letter; });
}

// mountinfo escapes blanks, tabs, newlines and backslashes as \ooo.
std::string unescape_mount_field(std::string_view field) {
  std::string out;
  for (size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size() &&
        std::isdigit(static_cast<unsigned char>(field[i + 1])) &&
        std::isdigit(static_cast<unsigned char>(field[i + 2])) &&
        std::isdigit(static_cast<unsigned char>(field[i + 3]))) {
      out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                               (field[i + 3] - '0'));
      i += 3;
    } else {
      out += field[i];
    }
  }
  return out;
}

bool is_network_fs(std::string_view fs) {
  static const char* const net[] = {"nfs",  "nfs4",      "cifs",   "smb3",      "smbfs",
                                    "ncpfs", "afs",      "ceph",   "glusterfs", "9p",
                                    "fuse.sshfs", "sshfs", "davfs", "fuse.davfs"};
  return std::any_of(std::begin(net), std::end(net), [&](const char* n) { return fs == n; });
}

bool is_optical_fs(std::string_view fs) { return fs == "iso9660" || fs == "udf"; }

// A RAM disk: where dropped files live (/tmp, /dev/shm).
bool is_ram_fs(std::string_view fs) { return fs == "tmpfs" || fs == "ramfs"; }

// /proc and /sys hold the kernel's own entries, whatever is mounted there.
bool is_kernel_tree(std::string_view point) {
  return is_at_or_below(point, "/proc") || is_at_or_below(point, "/sys");
}

}  // namespace

bool is_at_or_below(std::string_view path, std::string_view dir) {
  if (dir == "/") return !path.empty() && path[0] == '/';
  return path.substr(0, dir.size()) == dir && (path.size() == dir.size() || path[dir.size()] == '/');
}

bool is_pseudo_file_system(std::string_view type) {
  static const char* const pseudo[] = {
      "proc",      "sysfs",      "devtmpfs",   "devpts",  "cgroup",     "cgroup2",
      "debugfs",   "tracefs",    "securityfs", "bpf",     "pstore",     "efivarfs",
      "configfs",  "fusectl",    "mqueue",     "hugetlbfs", "autofs",   "binfmt_misc",
      "rpc_pipefs", "nsfs",      "selinuxfs",  "smackfs", "nfsd",
      "binder",    "rootfs",     "sockfs",     "pipefs",  "anon_inodefs", "cpuset"};
  return std::any_of(std::begin(pseudo), std::end(pseudo), [&](const char* p) { return type == p; });
}

std::optional<std::vector<drive>> parse_drive_spec(std::string_view spec, std::string& error) {
  std::vector<drive> drives;
  size_t start = 0;
  while (start <= spec.size()) {
    size_t end = spec.find(';', start);
    if (end == std::string_view::npos) end = spec.size();
    std::string_view entry = spec.substr(start, end - start);
    start = end + 1;
    if (entry.empty()) continue;

    auto bad = [&](const std::string& why) {
      error = "NIMB_DRIVES: bad entry \"" + std::string(entry) + "\": " + why;
      return std::nullopt;
    };
    if (entry.size() < 3 || entry[1] != '=' || !std::isalpha(static_cast<unsigned char>(entry[0])))
      return bad("expected LETTER=HOSTDIR[,TYPE]");
    char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(entry[0])));
    std::string_view rest = entry.substr(2);
    std::string_view dir = rest;
    std::string type = "hd";
    if (size_t comma = rest.rfind(','); comma != std::string_view::npos) {
      dir = rest.substr(0, comma);
      type = std::string(rest.substr(comma + 1));
      std::transform(type.begin(), type.end(), type.begin(),
                     [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
      if (!is_known_type(type)) return bad("unknown drive type \"" + type + "\"");
    }
    if (dir.empty() || dir[0] != '/') return bad("the host directory must be an absolute path");
    char real[PATH_MAX];
    struct stat st;
    if (!::realpath(std::string(dir).c_str(), real) || ::stat(real, &st) != 0 ||
        !S_ISDIR(st.st_mode))
      return bad("no such host directory");
    if (std::any_of(drives.begin(), drives.end(), [&](const drive& d) { return d.letter == letter; }))
      return bad(std::string("drive ") + letter + ": is given twice");
    drives.push_back({letter, real, type});
  }
  if (drives.empty()) {
    error = "NIMB_DRIVES: no drive is given";
    return std::nullopt;
  }
  sort_by_letter(drives);
  return drives;
}

bool host_is_directory(const std::string& host_path) {
  struct stat st;
  return ::stat(host_path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::vector<drive> drives_from_mountinfo(std::string_view mountinfo,
                                         const std::function<bool(const std::string&)>& is_directory) {
  struct mount {
    std::string root_in_fs, point, fs, source;
  };
  std::vector<mount> mounts;
  std::istringstream in{std::string(mountinfo)};
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::vector<std::string> f;
    std::string word;
    while (fields >> word) f.push_back(word);
    auto dash = std::find(f.begin(), f.end(), "-");
    if (f.size() < 5 || dash == f.end() || f.end() - dash < 3) continue;
    std::string root_in_fs = unescape_mount_field(f[3]);
    // A btrfs subvolume mounted whole is a drive of its own, not a substitute:
    // only what lies below the subvolume counts as a bind of a subdirectory.
    if (*(dash + 1) == "btrfs" && f.end() - dash >= 4) {
      std::string_view options = *(dash + 3);
      if (size_t at = options.find("subvol="); at != std::string_view::npos) {
        std::string_view subvol = options.substr(at + 7);
        subvol = subvol.substr(0, subvol.find(','));
        if (subvol != "/" && root_in_fs.compare(0, subvol.size(), subvol) == 0 &&
            (root_in_fs.size() == subvol.size() || root_in_fs[subvol.size()] == '/'))
          root_in_fs = root_in_fs.size() == subvol.size() ? "/" : root_in_fs.substr(subvol.size());
      }
    }
    mounts.push_back({root_in_fs, unescape_mount_field(f[4]), *(dash + 1),
                      unescape_mount_field(*(dash + 2))});
  }

  std::vector<drive> drives;
  char next_floppy = 'A';
  char next_letter = 'D';
  std::vector<std::string> taken;
  for (const mount& m : mounts) {
    if (m.point != "/" && (is_pseudo_file_system(m.fs) || is_kernel_tree(m.point))) continue;
    bool floppy = m.source.rfind("/dev/fd", 0) == 0;
    bool net = is_network_fs(m.fs);
    bool ram = is_ram_fs(m.fs);
    // ZFS names its pool, not a device, as the source.
    bool real = m.point == "/" || m.source.rfind("/dev/", 0) == 0 || m.fs == "zfs" || net || ram;
    if (!real || std::find(taken.begin(), taken.end(), m.point) != taken.end()) continue;
    // Containers bind single files (/etc/hosts) from a disk; a drive root must
    // be a directory. Only such local binds are looked at: a status call on a
    // network mount could hang the start.
    if (m.root_in_fs != "/" && !net && m.point != "/" && !is_directory(m.point)) continue;
    std::string type = net                   ? "net"
                       : is_optical_fs(m.fs) ? "cdrom"
                       : floppy              ? "fd"
                       : m.root_in_fs != "/" && m.point != "/" ? "subst"
                       : ram                 ? "ram"
                                             : "hd";
    char letter;
    if (m.point == "/") {
      letter = 'C';
    } else if (floppy && next_floppy <= 'B') {
      letter = next_floppy++;
    } else if (next_letter <= 'Z') {
      letter = next_letter++;
    } else {
      continue;
    }
    taken.push_back(m.point);
    drives.push_back({letter, m.point, type});
  }
  // The host's root is always there, even where the table does not list it (a
  // chroot): without it a program outside the other mounts would lie on no drive.
  if (std::find(taken.begin(), taken.end(), "/") == taken.end())
    drives.push_back({'C', "/", "hd"});
  sort_by_letter(drives);
  return drives;
}

std::optional<std::string> load_drive_table() {
  if (const char* spec = std::getenv("NIMB_DRIVES")) {
    std::string error;
    auto drives = parse_drive_spec(spec, error);
    if (!drives) return error;
    g_drives = std::move(*drives);
    ++g_generation;
    return std::nullopt;
  }
  std::ifstream in("/proc/self/mountinfo");
  std::stringstream text;
  text << in.rdbuf();
  g_drives = drives_from_mountinfo(text.str());
  ++g_generation;
  return std::nullopt;
}

void set_drive_table(std::vector<drive> drives) {
  sort_by_letter(drives);
  g_drives = std::move(drives);
  ++g_generation;
}

unsigned drive_table_generation() { return g_generation; }

const std::vector<drive>& drive_table() { return g_drives; }

bool is_drive_root(const file_id& dir) {
  if (g_root_ids_generation != g_generation) {
    g_root_ids.clear();
    for (const drive& d : g_drives)
      if (auto id = identify(AT_FDCWD, d.root.c_str(), 0)) g_root_ids.push_back(*id);
    g_root_ids_generation = g_generation;
  }
  return std::find(g_root_ids.begin(), g_root_ids.end(), dir) != g_root_ids.end();
}

const drive* find_drive(char letter) {
  char up = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
  for (const drive& d : g_drives)
    if (d.letter == up) return &d;
  return nullptr;
}

}  // namespace dos
