#include "runtime/files.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include <sys/xattr.h>
#include <unistd.h>

#include "runtime/dos_path.h"

namespace dos {

namespace {

// The hidden attribute is kept as an extended attribute of the host file.
constexpr const char* hidden_xattr = "user.nimb.hidden";

// Runs `op` on the literal host path and, only when that name is missing, once
// more on the path matched regardless of case.
template <class Op>
auto on_existing(const char* path, Op op, decltype(op("")) failed) {
  auto host = to_host(path);
  if (!host) return failed;
  auto result = op(host->c_str());
  if (result != failed || errno != ENOENT) return result;
  const drive* drv = drive_of_host(*host);
  auto folded = drv ? fold_case(*host, *drv, false) : std::nullopt;
  if (!folded || *folded == *host) {
    errno = ENOENT;
    return failed;
  }
  return op(folded->c_str());
}

bool is_read_only_mode(const char* mode) { return mode[0] == 'r' && !std::strchr(mode, '+'); }

}  // namespace

int access(const char* path, int mode) {
  struct stat st;
  if (dos::stat(path, &st) != 0) return -1;
  if ((mode & D_OK) && !S_ISDIR(st.st_mode)) {
    errno = ENOTDIR;
    return -1;
  }
  return 0;
}

int stat(const char* path, struct stat* st) {
  return on_existing(path, [&](const char* host) { return ::stat(host, st); }, -1);
}

int unlink(const char* path) {
  return on_existing(path, [](const char* host) { return ::unlink(host); }, -1);
}

int mkdir(const char* path, int mode) {
  auto host = resolve(path, true);
  if (!host) return -1;
  return ::mkdir(host->c_str(), (mode & S_IWUSR) ? 0700 : 0500);
}

int _chmod(const char* path, int func, int attrib) {
  auto host = resolve(path);
  if (!host) return -1;
  if (func == 1) {
    // Where the file system keeps no extended attributes the flag is lost, as
    // the caller allows.
    if (attrib & attr_hidden)
      ::setxattr(host->c_str(), hidden_xattr, "1", 1, 0);
    else
      ::removexattr(host->c_str(), hidden_xattr);
  }
  struct stat st;
  if (::stat(host->c_str(), &st) != 0) return -1;
  return (S_ISDIR(st.st_mode) ? attr_directory : 0) |
         (has_hidden_attribute(host->c_str()) ? attr_hidden : 0);
}

bool has_hidden_attribute(const char* host_path) {
  char value;
  return ::getxattr(host_path, hidden_xattr, &value, 1) == 1 && value == '1';
}

std::FILE* fopen(const char* path, const char* mode) {
  if (is_read_only_mode(mode))
    return on_existing(path, [&](const char* host) { return std::fopen(host, mode); },
                       static_cast<std::FILE*>(nullptr));
  auto host = resolve(path, true);
  return host ? std::fopen(host->c_str(), mode) : nullptr;
}

std::FILE* freopen(const char* path, const char* mode, std::FILE* stream) {
  auto host = is_read_only_mode(mode) ? resolve(path) : resolve(path, true);
  return host ? std::freopen(host->c_str(), mode, stream) : nullptr;
}

std::optional<std::string> realpath(const char* path) {
  auto loc = locate(path);
  if (!loc) return std::nullopt;
  const drive& drv = *loc->drv;
  host_match found = match_names(drv, loc->names);
  // Links in the part that exists are followed while they stay on the drive;
  // one that leads elsewhere is kept as the name it is.
  std::optional<std::string> followed;
  char real[PATH_MAX];
  if (found.matched > 0 && ::realpath(found.path.c_str(), real)) followed = to_dos(real, drv);
  // The match itself always lies below the root.
  std::string out = followed ? *followed : *to_dos(found.path, drv);
  // What does not exist is resolved as text, as DOS does: a report for a
  // removed file still finds its drive.
  for (size_t i = found.matched; i < loc->names.size(); ++i) {
    if (out.back() != '\\') out += '\\';
    out += loc->names[i];
  }
  if (out.size() > max_path) {
    errno = ENAMETOOLONG;
    return std::nullopt;
  }
  out[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(out[0])));
  return out;
}

std::string dirname(const char* path) {
  std::string p = path;
  size_t drive_len = drive_prefix_length(p);
  size_t last = p.find_last_of("\\/");
  if (last == std::string::npos || last < drive_len) return drive_len ? p.substr(0, 2) : ".";
  // Separators before the last name go, but a root keeps its own.
  size_t end = last;
  while (end > drive_len && is_separator(p[end - 1])) --end;
  if (end == drive_len) return p.substr(0, drive_len + 1);
  return p.substr(0, end);
}

const char* basename(const char* path) {
  if (!path) return nullptr;
  const char* base = path;
  base += drive_prefix_length(path);
  for (const char* c = base; *c; ++c)
    if (is_separator(*c)) base = c + 1;
  return base;
}

char* strlwr(char* s) {
  for (char* c = s; *c; ++c)
    if (*c >= 'A' && *c <= 'Z') *c = static_cast<char>(*c - 'A' + 'a');
  return s;
}

}  // namespace dos
