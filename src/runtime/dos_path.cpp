/*
 * Maps DOS paths onto host paths through the drive table, and host paths back to DOS paths. locate
 * turns a path into a drive and normalised names; relative paths start from the current directory,
 * which current() takes from the host working directory and caches per drive-table generation.
 * to_host joins the names under the drive's root. resolve falls back to case-insensitive name
 * matching when that host path is missing. to_dos maps a host path back.
 */
#include "runtime/dos_path.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dos {

namespace {

char fold(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool equal_fold(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return fold(x) == fold(y); });
}

// The current drive and its current directory below the root, as host names.
struct current_dir {
  const drive* drv = nullptr;
  std::vector<std::string> names;
};

std::vector<std::string> split(std::string_view text) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && is_separator(text[i])) ++i;
    size_t start = i;
    while (i < text.size() && !is_separator(text[i])) ++i;
    if (i > start) out.emplace_back(text.substr(start, i - start));
  }
  return out;
}

const current_dir& current() {
  static current_dir cur;
  static unsigned generation = ~0u;
  // Recomputed whenever the drive table has changed, since the drive pointers and roots come from
  // it.
  if (generation == drive_table_generation()) return cur;
  generation = drive_table_generation();
  cur = {};
  char cwd[PATH_MAX];
  if (::getcwd(cwd, sizeof cwd)) {
    if (const drive* d = drive_of_host(cwd)) {
      cur.drv = d;
      // With root "/mnt/c" and working directory "/mnt/c/work/src", the names below the root are
      // {"work", "src"}.
      std::string_view below = std::string_view(cwd).substr(d->root == "/" ? 0 : d->root.size());
      for (auto& n : split(below)) cur.names.push_back(n);
      return cur;
    }
  }
  // A working directory on no drive falls back to drive C, or else the first table drive whose
  // type is not "fd", at its root.
  cur.drv = find_drive('C');
  for (const drive& d : drive_table())
    if (!cur.drv && d.type != "fd") cur.drv = &d;
  return cur;
}

std::string join_host(const std::string& root, const std::vector<std::string>& names) {
  std::string out = root == "/" ? std::string() : root;
  for (const auto& n : names) {
    out += '/';
    out += n;
  }
  return out.empty() ? "/" : out;
}

}  // namespace

const drive* drive_of_host(std::string_view host_path) {
  const drive* best = nullptr;
  for (const drive& d : drive_table())
    if (is_at_or_below(host_path, d.root) && (!best || d.root.size() > best->root.size())) best = &d;
  return best;
}

int getdisk() {
  const current_dir& cur = current();
  // Drive numbers count from A as 0; the result is 2, drive C, when no drive is known.
  return cur.drv ? cur.drv->letter - 'A' : 2;
}

std::optional<location> locate(std::string_view p) {
  if (p.empty()) {  // names nothing, as on DOS
    errno = ENOENT;
    return std::nullopt;
  }
  const current_dir& cur = current();
  const drive* drv = cur.drv;
  bool on_current = true;
  if (drive_prefix_length(p)) {
    drv = find_drive(p[0]);
    on_current = drv == cur.drv;
    p.remove_prefix(2);
  }
  if (!drv) {
    errno = ENOENT;
    return std::nullopt;
  }
  location loc{drv, {}};
  // Only a relative path on the current drive starts from the current directory; "D:foo" while on
  // C starts at D's root.
  if ((p.empty() || !is_separator(p[0])) && on_current) loc.names = cur.names;
  for (auto& n : split(p)) {
    if (n == ".") continue;
    if (n == "..") {
      if (!loc.names.empty()) loc.names.pop_back();  // ".." never climbs above the root
      continue;
    }
    loc.names.push_back(std::move(n));
  }
  return loc;
}

std::optional<std::string> to_host(std::string_view p) {
  if (p.size() > max_path) {
    errno = ENAMETOOLONG;
    return std::nullopt;
  }
  auto loc = locate(p);
  if (!loc) return std::nullopt;
  // Only "NUL" itself is the null device: a host file of that name inside a
  // directory stays a file that can be scanned, copied and removed.
  if (equal_fold(p.substr(drive_prefix_length(p)), "NUL")) return "/dev/null";
  return join_host(loc->drv->root, loc->names);
}

host_match match_names(const drive& drv, const std::vector<std::string>& names) {
  host_match m{drv.root == "/" ? std::string() : drv.root, 0};
  struct stat st;
  for (const std::string& name : names) {
    std::string exact = m.path + '/' + name;
    // lstat means a dangling symbolic link still counts as a match for its exact name.
    if (::lstat(exact.c_str(), &st) == 0) {
      m.path = std::move(exact);
      ++m.matched;
      continue;
    }
    std::string best;
    if (DIR* dir = ::opendir(m.path.empty() ? "/" : m.path.c_str())) {
      while (const dirent* e = ::readdir(dir))
        if (equal_fold(e->d_name, name) && (best.empty() || best > e->d_name)) best = e->d_name;
      ::closedir(dir);
    }
    // Stops at the first name with no match; matched then counts the names found before it.
    if (best.empty()) break;
    m.path += '/';
    m.path += best;
    ++m.matched;
  }
  if (m.path.empty()) m.path.push_back('/');
  return m;
}

std::optional<std::string> fold_case(const std::string& host_path, const drive& drv, bool create) {
  std::string_view below = std::string_view(host_path).substr(drv.root == "/" ? 0 : drv.root.size());
  std::vector<std::string> names = split(below);
  host_match m = match_names(drv, names);
  if (m.matched == names.size()) return m.path;
  // When creating, only the last name may be missing; it is added in the case it was typed.
  if (create && m.matched + 1 == names.size()) return join_host(m.path, {names.back()});
  errno = ENOENT;
  return std::nullopt;
}

std::optional<std::string> resolve(std::string_view dos_path, bool create) {
  auto host = to_host(dos_path);
  if (!host) return std::nullopt;
  struct stat st;
  if (::lstat(host->c_str(), &st) == 0) return host;
  if (errno != ENOENT) return host;  // let the caller's own call report it
  const drive* drv = drive_of_host(*host);
  if (!drv) return host;
  auto folded = fold_case(*host, *drv, create);
  if (!folded) errno = ENOENT;
  return folded;
}

std::optional<std::string> to_dos(std::string_view host_path) {
  const drive* drv = drive_of_host(host_path);
  if (!drv) return std::nullopt;
  return to_dos(host_path, *drv);
}

std::optional<std::string> to_dos(std::string_view host_path, const drive& drv) {
  if (!is_at_or_below(host_path, drv.root)) return std::nullopt;
  // Host "/mnt/c/a/b" on drive C rooted at "/mnt/c" gives "C:\a\b"; the root itself gives "C:\".
  std::string out{drv.letter, ':', '\\'};
  std::string_view below = host_path.substr(drv.root == "/" ? 0 : drv.root.size());
  bool first = true;
  for (auto& n : split(below)) {
    if (!first) out += '\\';
    out += n;
    first = false;
  }
  return out;
}

std::optional<std::string> program_path() {
  char exe[PATH_MAX];
  // One byte is held back and the length n bounds the string, since readlink writes no terminating
  // zero.
  ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n < 0) return std::nullopt;
  return to_dos(std::string_view(exe, static_cast<size_t>(n)));
}

}  // namespace dos
