#include "core/report.h"

#include <cstdio>

#include <sys/stat.h>
#include <unistd.h>

#include "runtime/files.h"

namespace nimb {

int32_t files_checked = 0;
int32_t viruses_found = 0;
int32_t viruses_removed = 0;

int write_report(const char* target) { return write_report(target, std::time(nullptr)); }

int write_report(const char* target, std::time_t moment) {
  auto resolved = dos::realpath(target);
  if (!resolved) return -1;
  char name[512];
  std::snprintf(name, sizeof name, "%.2s\\NIMB.RPT", resolved->c_str());
  // The root may be open to everyone: a link planted there must not lead the
  // report into another file.
  std::FILE* file = dos::fopen(name, "a", dos::last_link::refuse);
  if (!file) return -1;
  // Nor may a hard link there lead it into another file, and a file another
  // user keeps there (who could rewrite the counts) takes none: such a file is
  // left as it is. Its size is where this report begins, so that one cut short
  // by a full disk can be taken back instead of being reported as written.
  struct stat before;
  if (::fstat(::fileno(file), &before) != 0 || before.st_nlink > 1 || before.st_uid != ::geteuid()) {
    std::fclose(file);
    return -1;
  }

  std::tm local;
  ::localtime_r(&moment, &local);
  char date[512];
  std::strftime(date, sizeof date, "Virus search report for date: %D, Time %T.\n\n\n", &local);
  std::fprintf(file, "Nimbro Anti-Virus.\n%s", date);
  std::fputs("Total boot sector viruses     FOUND:0\n", file);
  std::fputs("Total boot sector viruses   REMOVED:0\n\n", file);
  std::fprintf(file, "Total Files                 CHECKED:%li\n", static_cast<long>(files_checked));
  std::fprintf(file, "Total File viruses            FOUND:%li\n", static_cast<long>(viruses_found));
  std::fprintf(file, "Total File viruses          REMOVED:%li\n\n", static_cast<long>(viruses_removed));
  std::fputs("END OF REPORT.\n\n", file);

  bool written = std::fflush(file) == 0 && !std::ferror(file);
  if (!written) (void)!::ftruncate(::fileno(file), before.st_size);
  written = std::fclose(file) == 0 && written;
  return written ? 0 : -1;
}

}  // namespace nimb
