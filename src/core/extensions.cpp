/*
 * Decides whether a file is scanned while Check All Files is off: a path passes when it has no
 * dot, or when the text after its last dot matches an entry of the null-ended extension list, case
 * folded.
 */
#include "core/extensions.h"

#include <cstring>
#include <strings.h>

#include "core/options.h"

namespace nimb {

const char* const scan_extensions[64] = {
    "386",  "APP",  "BIN",   "CMD",  "DOM",  "DLL",    "DRV",  "EXE",  "FON",   "ICO",  "OV*",
    "PGM",  "PIF",  "PRG",   "SYS",  "ARJ",  "BZ2",    "ZIP",  "CAB",  "CHM",   "BINHEX", "HTML",
    "MBOX", "BASE64", "UU",  "TAR",  "RTF",  "SZDD",   "MAIL", "DOC",  "PDF",   "PPT",  "SIS",
    "TNEF", "RAR",  "GZ",    "MSI",  "ELF",  "SO",     "LZMA", "7Z",   "TBZ",   "BZ",   "TBZ2",
    "CPIO", "DEB",  "DMG",   "HFS",  "LHA",  "LZH",    "RPM",  "SPLIT", "SWM",  "TAZ",  "TGZ",
    "TPZ",  "WIM",  "XAR",   "Z",    "COM",  "JLM",    "PART1", "001", nullptr,
};

int has_scanned_extension(const char* path) {
  const char* dot = std::strrchr(path, '.');
  // A path with no dot at all, such as "README", is scanned.
  if (!dot) return 1;
  // Stops at the null entry; for "RUN.exe" the text "exe" matches "EXE", so the result is 1.
  for (const char* const* e = scan_extensions; *e; ++e)
    if (strcasecmp(dot + 1, *e) == 0) return 1;
  return 0;
}

bool is_scan_candidate(const char* path) {
  // With Check All Files on, the extension is never looked at.
  return option_table[opt_check_all_files].value || has_scanned_extension(path);
}

}  // namespace nimb
