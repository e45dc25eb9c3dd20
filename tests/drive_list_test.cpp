/*
 * Tests that nimb::list_drives turns the drive table set through dos::set_drive_table into root
 * strings such as "C:\" and filters them by a mask over drive types, and that nimb::normalize_path
 * rewrites a path in place. Each DriveList case installs its table through the fixture before
 * calling list_drives, so that table is the state the calls share. normalize_path is run on both a
 * std::string and a char buffer, and the two results must agree.
 */
#include "core/drive_list.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/drive_table.h"
#include "test_world.h"

namespace {

using roots = std::vector<std::string>;

class DriveList : public testing::Test {
 protected:
  // Drives of the given letters and types, each on a directory of the world.
  void drives(const std::vector<std::pair<char, std::string>>& list) {
    std::vector<dos::drive> table;
    for (const auto& [letter, type] : list) table.push_back({letter, w.drive(letter).string(), type});
    dos::set_drive_table(std::move(table));
  }

  test::world w;
};

// From the rows, mask bit 1 lets floppies in, bit 2 substituted drives and bit 4 network drives,
// while hard disks and CD-ROMs pass even at 0; for example, mask 2 gives C and D plus F.
TEST_F(DriveList, MaskBitsLetKindsIn) {
  drives({{'A', "fd"}, {'C', "hd"}, {'D', "cdrom"}, {'E', "net"}, {'F', "subst"}});
  struct row {
    int mask;
    roots expected;
  } rows[] = {
      {0, {"C:\\", "D:\\"}},
      {1, {"A:\\", "C:\\", "D:\\"}},
      {2, {"C:\\", "D:\\", "F:\\"}},
      {4, {"C:\\", "D:\\", "E:\\"}},
      {7, {"A:\\", "C:\\", "D:\\", "E:\\", "F:\\"}},
  };
  for (const auto& r : rows) EXPECT_EQ(nimb::list_drives(r.mask), r.expected) << "mask " << r.mask;
}

TEST_F(DriveList, TypesCompareRegardlessOfCase) {
  drives({{'A', "FD"}, {'B', "Fd"}, {'C', "HD"}, {'E', "NET"}, {'F', "Subst"}, {'G', "JOIN"}, {'H', "join"}});
  EXPECT_EQ(nimb::list_drives(0), (roots{"C:\\"}));
  // Mask 2 admits subst and join in any case, so G and H, which differ only in case, both appear.
  EXPECT_EQ(nimb::list_drives(2), (roots{"C:\\", "F:\\", "G:\\", "H:\\"}));
  EXPECT_EQ(nimb::list_drives(7).size(), 7u);
}

TEST_F(DriveList, OtherTypesAreAlwaysListed) {
  drives({{'C', "ram"}, {'D', "???"}, {'E', "dblsp"}, {'F', "stac"}, {'G', "jam"}, {'H', "cdrom"}});
  roots all = {"C:\\", "D:\\", "E:\\", "F:\\", "G:\\", "H:\\"};
  // None of these types is gated by a bit, so all eight masks give the same list.
  for (int mask = 0; mask <= 7; ++mask) EXPECT_EQ(nimb::list_drives(mask), all) << "mask " << mask;
}

TEST_F(DriveList, NoDrivePassingGivesAnEmptyList) {
  drives({{'A', "fd"}, {'B', "fd"}, {'C', "subst"}, {'D', "net"}});
  EXPECT_TRUE(nimb::list_drives(0).empty());
  // Only the network bit is set, so the floppies and the substituted drive stay out.
  EXPECT_EQ(nimb::list_drives(4), (roots{"D:\\"}));
}

TEST(NormalizePath, UpperCasesTheDriveLetterOnlyAndTurnsSlashes) {
  struct row {
    std::string in;
    std::string out;
  } rows[] = {
      {"c:/dos/x", "C:\\dos\\x"},
      {"\\dos\\x", "\\dos\\x"},
      {"C:\\Dos\\X", "C:\\Dos\\X"},
      // A ':' after the second character is part of a name (Linux names hold them).
      {"c:/a/x:v.com", "C:\\a\\x:v.com"},
      {"a:b:c", "A:b:c"},
      {"ab:", "ab:"},
      {"c:", "C:"},
      {"1:/", "1:\\"},
      {"/x:y/", "\\x:y\\"},
      {"sub/d:/f", "sub\\d:\\f"},
      {":", ":"},
      {"dos/sub/file.txt", "dos\\sub\\file.txt"},
      {"no change", "no change"},
      {"", ""},
  };
  for (const auto& r : rows) {
    std::string s = r.in;
    nimb::normalize_path(s);
    EXPECT_EQ(s, r.out) << r.in;
    std::vector<char> buffer(r.in.begin(), r.in.end());
    // The terminator is added so the char* overload reads a C string of the same text.
    buffer.push_back('\0');
    nimb::normalize_path(buffer.data());
    EXPECT_STREQ(buffer.data(), r.out.c_str()) << r.in;
  }
}

}  // namespace
