#include "core/quarantine.h"

#include <cstdio>
#include <memory>

#include <fcntl.h>
#include <unistd.h>

#include "core/startup.h"
#include "runtime/dos_path.h"
#include "runtime/files.h"
#include "runtime/walk.h"

namespace nimb {

namespace {

struct file_closer {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using file_ptr = std::unique_ptr<std::FILE, file_closer>;

enum class naming { free, none_free, too_long };

// The first free name of the base name in quarantine_dir. A name cut short by
// the buffer would be some other file's name, so it is never used.
naming free_name(const char* base, char (&name)[512]) {
  int length = std::snprintf(name, sizeof name, "%s/%s", quarantine_dir.c_str(), base);
  for (int counter = 0;; ++counter) {
    if (length < 0 || static_cast<size_t>(length) >= sizeof name) return naming::too_long;
    if (dos::access(name, dos::F_EXISTS) != 0) return naming::free;
    if (counter > 999) return naming::none_free;
    length = std::snprintf(name, sizeof name, "%s/%s.%03d", quarantine_dir.c_str(), base, counter);
  }
}

// Flushes the copy and the directory entry that names it: the caller deletes
// the infected file as soon as this succeeds.
bool sync_to_disk(std::FILE* copy, const char* destination) {
  if (std::fflush(copy) != 0 || ::fsync(::fileno(copy)) != 0) return false;
  auto host = dos::resolve(dos::dirname(destination));
  if (!host) return false;
  int dir = ::open(host->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return false;
  bool ok = ::fsync(dir) == 0;
  ::close(dir);
  return ok;
}

bool copy_file(std::FILE* source, std::FILE* copy) {
  char buffer[4096];
  size_t count;
  while ((count = std::fread(buffer, 1, sizeof buffer, source)) > 0)
    if (std::fwrite(buffer, 1, count, copy) != count) return false;
  return !std::ferror(source);
}

}  // namespace

int quarantine_file(const char* path) {
  const char* base = dos::basename(path);
  if (!base) return -1;
  char destination[512];
  switch (free_name(base, destination)) {
    case naming::free: break;
    case naming::none_free: return -2;
    case naming::too_long: return -3;  // the copy cannot be created
  }

  file_ptr source(dos::fopen(path, "rb"));
  if (!source) return -3;
  std::FILE* copy = dos::fopen(destination, "wb");
  if (!copy) return -3;
  bool ok = copy_file(source.get(), copy) && sync_to_disk(copy, destination);
  ok = std::fclose(copy) == 0 && ok;
  if (!ok) {
    dos::unlink(destination);
    return -3;
  }
  return 0;
}

void discard_partial_copy() {}

int remove_quarantined_file(char* path, const struct stat*, int flag) {
  if (flag == dos::FTW_F && dos::unlink(path) == 0) std::printf("Removed %s\n", path);
  return 0;
}

int clean_quarantine() {
  dos::ftw(quarantine_dir.c_str(), remove_quarantined_file, 2);
  return 0;
}

}  // namespace nimb
