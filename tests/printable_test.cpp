#include "core/printable.h"

#include <string>

#include <gtest/gtest.h>

namespace {

// One '?' per control character, whatever its encoding; every other byte, and
// every letter beyond ASCII, as it is.
TEST(Printable, ShowsEachControlCharacterAsOneQuestionMark) {
  struct row {
    const char* name;
    const char* shown;
  } rows[] = {
      {"plain.txt", "plain.txt"},
      {"", ""},
      {"new\nline\r\t.exe", "new?line??.exe"},
      {"esc\x1b[2J\x7f", "esc?[2J?"},
      {"csi\x9b" "2J", "csi?2J"},                       // 8-bit CSI as a raw byte
      {"\x80 and \x9f", "? and ?"},                     // the ends of C1
      {"u\xc2\x9b" "2J", "u?2J"},                       // U+009B in UTF-8: one '?'
      {"\xc2\x80\xc2\x9f", "??"},
      {"caf\xc3\xa9", "caf\xc3\xa9"},                   // é in UTF-8
      {"caf\xe9", "caf\xe9"},                           // é in Latin-1
      {"nbsp\xc2\xa0\xa0", "nbsp\xc2\xa0\xa0"},         // U+00A0, raw 0xA0
      // Letters whose continuation bytes lie in 0x80-0x9F: ā, €, an emoji.
      {"\xc4\x81 \xe2\x82\xac \xf0\x9f\x98\x80", "\xc4\x81 \xe2\x82\xac \xf0\x9f\x98\x80"},
      {"bad\xff\xfe", "bad\xff\xfe"},
      // A sequence cut short leaves raw bytes: a C1 one among them is a control.
      {"cut\xc3", "cut\xc3"},
      {"cut\xe2\x82", "cut\xe2?"},
      {"lone\xe2\x82x", "lone\xe2?x"},
      {"over\xc0\x9b", "over\xc0?"},                    // no overlong form hides a control
      {"over\xe0\x82\x9b", "over\xe0??"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.shown);
    std::string buffer;
    EXPECT_EQ(std::string(nimb::printable(r.name, buffer)), r.shown);
  }
}

TEST(Printable, GivesThePathItselfWhenNothingIsReplaced) {
  std::string buffer = "untouched";
  const char* name = "caf\xc3\xa9 \xe9.txt";
  EXPECT_EQ(nimb::printable(name, buffer), name);
  EXPECT_EQ(buffer, "untouched");
}

}  // namespace
