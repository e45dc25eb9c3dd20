#include "runtime/glob.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <new>

#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>

#include "runtime/dos_path.h"
#include "runtime/files.h"

namespace dos {

namespace {

bool is_directory(const dirent& e, const std::string& host) {
  if (e.d_type == DT_DIR) return true;
  if (e.d_type != DT_LNK && e.d_type != DT_UNKNOWN) return false;
  struct stat st;
  return ::stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

struct dir_handle {
  DIR* dir;
  ~dir_handle() {
    if (dir) ::closedir(dir);
  }
};

int list(const char* pattern, int flags, int (*errfunc)(const char*, int), glob_t* result) {
  std::string_view pat = pattern;
  // The directory part ends after the last separator, or after "X:".
  size_t split = 0;
  for (size_t i = 0; i < pat.size(); ++i)
    if (is_separator(pat[i])) split = i + 1;
  if (split == 0) split = drive_prefix_length(pat);
  std::string prefix(pat.substr(0, split));
  std::string name_pattern(pat.substr(split));

  auto host_dir = resolve(prefix.empty() ? "." : prefix);
  if (!host_dir) return GLOB_NOMATCH;
  dir_handle handle{::opendir(host_dir->c_str())};
  if (!handle.dir) {
    if (errno == ENOENT || errno == ENOTDIR) return GLOB_NOMATCH;
    if (errfunc) errfunc(prefix.c_str(), errno);
    return GLOB_ABORTED;
  }

  std::vector<std::string> found;
  const std::string host_base = *host_dir == "/" ? "" : *host_dir;
  for (;;) {
    // Only readdir may leave errno set here: the checks below change it too.
    errno = 0;
    const dirent* e = ::readdir(handle.dir);
    if (!e) break;
    const char* name = e->d_name;
    // Hidden: a dot name (".", ".." among them) or the attribute that _chmod
    // keeps; and a name no DOS path can carry is never listed.
    if (name[0] == '.' || !has_dos_name(name)) continue;
    if (::fnmatch(name_pattern.c_str(), name, FNM_NOESCAPE | FNM_CASEFOLD) != 0) continue;
    std::string host = host_base + '/' + name;
    if (has_hidden_attribute(host.c_str())) continue;
    std::string entry = prefix + name;
    // Nothing in the system could use a longer path. The mark is no part of
    // the path: a directory of max_path characters is listed with it.
    if (entry.size() > max_path) continue;
    if ((flags & GLOB_MARK) && is_directory(*e, host)) entry += '/';
    found.push_back(std::move(entry));
  }
  if (errno != 0) {
    if (errfunc) errfunc(prefix.c_str(), errno);
    return GLOB_ABORTED;
  }
  if (found.empty()) return GLOB_NOMATCH;
  // std::string compares bytes as unsigned, as strcmp does.
  std::sort(found.begin(), found.end());

  size_t offs = (flags & GLOB_DOOFFS) ? result->gl_offs : 0;
  std::vector<std::string> slots(offs);
  slots.reserve(offs + found.size());
  std::move(found.begin(), found.end(), std::back_inserter(slots));
  result->gl_pathv = std::move(slots);
  result->gl_pathc = result->gl_pathv.size();
  return 0;
}

}  // namespace

int glob(const char* pattern, int flags, int (*errfunc)(const char*, int), glob_t* result) {
  globfree(result);
  try {
    return list(pattern, flags, errfunc, result);
  } catch (const std::bad_alloc&) {
    globfree(result);
    return GLOB_NOSPACE;
  }
}

void globfree(glob_t* result) {
  // Swapping really returns the memory; clear() would keep the capacity.
  std::vector<std::string>().swap(result->gl_pathv);
  result->gl_pathc = 0;
}

}  // namespace dos
