#include "tui/typed_keys.h"

#include <string>

#include <gtest/gtest.h>

namespace {

using nimb::escape_sequence;

TEST(SequenceAfterEscape, EndsWhereTheTerminalEndsIt) {
  const struct {
    std::string read;  // after the Escape
    escape_sequence expected;
  } cases[] = {
      {"\r", escape_sequence::complete},  // Alt+Enter, or Escape and Enter typed at once
      {" ", escape_sequence::complete},
      {"x", escape_sequence::complete},
      // A mouse report: three bytes of any value after the M.
      {"[M", escape_sequence::incomplete},
      {"[M !", escape_sequence::incomplete},
      {"[M !!", escape_sequence::complete},
      {"[M\xff\xff\xff", escape_sequence::complete},
      // Control sequences up to their final byte.
      {"[", escape_sequence::incomplete},
      {"[25", escape_sequence::incomplete},
      {"[25~", escape_sequence::complete},
      {"[1;2", escape_sequence::incomplete},
      {"[1;2P", escape_sequence::complete},
      {"[<0;10;5", escape_sequence::incomplete},
      {"[<0;10;5M", escape_sequence::complete},
      {"[1\r", escape_sequence::complete},  // cut short by a control character
      {"[" + std::string(40, '1'), escape_sequence::complete},  // no terminal sends one that long
      {"O", escape_sequence::incomplete},
      {"OP", escape_sequence::complete},
      // Alt and a character of several bytes.
      {"\xc3", escape_sequence::incomplete},
      {"\xc3\xa9", escape_sequence::complete},
      {"\xe2\x82", escape_sequence::incomplete},
      {"\xe2\x82\xac", escape_sequence::complete},
      {"\xc3x", escape_sequence::complete},
      // Escape twice, or Alt and a sequence: what came with it belongs to it.
      {"\x1b", escape_sequence::open},
      {"\x1b[", escape_sequence::incomplete},
      {"\x1b[A", escape_sequence::complete},
      {"\x1b\x1b", escape_sequence::open},
  };
  for (const auto& c : cases)
    EXPECT_EQ(nimb::sequence_after_escape(c.read), c.expected) << ::testing::PrintToString(c.read);
}

}  // namespace
