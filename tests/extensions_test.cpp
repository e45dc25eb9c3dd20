/*
 * Checks the extension table nimb::scan_extensions, a list ended by a null pointer, and the
 * matcher has_scanned_extension. The matcher takes the text after the last '.' anywhere in the
 * path, compares it with the entries ignoring case and taking every character literally, and
 * counts a path with no '.' at all as scanned.
 */
#include "core/extensions.h"

#include <cstring>
#include <set>
#include <string>

#include <gtest/gtest.h>

namespace {

TEST(Extensions, TableHolds63DistinctUpperCaseEntries) {
  std::set<std::string> seen;
  int n = 0;
  // The loop stops at the null pointer that ends the table, so n counts the entries; checking the
  // set's size against the same 63 catches any duplicate.
  for (const char* const* e = nimb::scan_extensions; *e; ++e, ++n) {
    for (const char* c = *e; *c; ++c) EXPECT_FALSE(*c >= 'a' && *c <= 'z') << *e;
    seen.insert(*e);
  }
  EXPECT_EQ(n, 63);
  EXPECT_EQ(seen.size(), 63u);
  EXPECT_STREQ(nimb::scan_extensions[0], "386");
  // This entry is plain text and not a pattern: only the extension "OV*" itself matches it, as the
  // cases below show.
  EXPECT_STREQ(nimb::scan_extensions[10], "OV*");
  EXPECT_STREQ(nimb::scan_extensions[62], "001");
}

// An extension is scanned only when it equals an entry in full, so "EXE1", "EX" and "EXE " all
// fail.
TEST(Extensions, OnlyAnExtensionEqualToAnEntryIsScanned) {
  struct {
    const char* path;
    int scanned;
  } cases[] = {
      {"C:\\GAMES\\RUN.EXE", 1},
      {"c:\\games\\run.exe", 1},
      {"C:\\GAMES\\Run.Exe", 1},
      {"C:\\DOCS\\README", 1},       // no '.' anywhere
      {"C:\\DOCS.OLD\\README", 0},   // the last '.' is the directory's: "OLD\README"
      {"C:\\DOCS.OLD\\RUN.EXE", 1},
      {"C:\\DOCS\\LETTER.TXT", 0},
      {"C:\\GAMES\\LEVEL.OVL", 0},   // "OV*" is no wildcard
      {"C:\\GAMES\\LEVEL.OVR", 0},
      {"C:\\GAMES\\LEVEL.OV*", 1},
      {"C:\\GAMES\\LEVEL.ov*", 1},
      {"C:\\DL\\SRC.TAR.GZ", 1},
      {"C:\\DL\\SRC.GZ.BAK", 0},
      {"C:\\DL\\DISK.001", 1},
      {"C:\\DL\\PACK.PART1", 1},
      {"C:\\DL\\DISK.002", 0},
      {"C:\\DL\\PACK.PART2", 0},
      {"C:\\X.EXE1", 0},
      {"C:\\X.EX", 0},
      {"C:\\X.Z", 1},
      {"C:\\X.BZ", 1},
      {"C:\\X.", 0},                 // empty extension
      {".\\README", 0},              // extension "\README"
      {"..\\README", 0},
      {"C:/GAMES/RUN.EXE", 1},
      {"C:\\MAIL\\INBOX.MBOX", 1},
      {"C:\\MAIL\\DATA.base64", 1},
      {"C:\\X.EXE ", 0},             // trailing blank is part of the extension
  };
  for (const auto& c : cases) EXPECT_EQ(nimb::has_scanned_extension(c.path), c.scanned) << c.path;
}

}  // namespace
