/*
 * Checks that parse_switch_word, run over switch_table, turns a word of slash-separated switch
 * names into the OR of their bits, that it matches names regardless of case and lets a prefix pick
 * the first table entry, and that it gives 0 for a word not opened by '/'. An unknown name makes
 * it fail and print "Illegal argument: " followed by the rest of the word from that name on. The
 * tests also check is_switch_char and which text print_usage chooses.
 */
#include "core/switches.h"

#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace {

using namespace nimb;

// What one parse returned, together with everything it wrote to standard output; an empty bits
// means the word was refused.
struct parsed {
  std::optional<uint32_t> bits;
  std::string printed;
};

// Capture starts before the call and is collected right after it, so printed holds only this
// call's output.
parsed parse(const char* word) {
  testing::internal::CaptureStdout();
  auto bits = parse_switch_word(word, switch_table);
  return {bits, testing::internal::GetCapturedStdout()};
}

TEST(Switches, WordsGiveTheirBits) {
  struct row {
    const char* word;
    uint32_t bits;
  } rows[] = {
      {"/c/r", 0x1002},
      {"/R/C", 0x1002},
      {"/C/C", SW_C},
      {"/log", SW_LOG},
      {"/LOG", SW_LOG},
      {"/Log", SW_LOG},
      {"/lo", SW_LOG},
      {"/N", 0x480},
      {"/NLOG", 0x220},
      {"/n/p", 0x480},
      // Abbreviations take the first entry in table order.
      {"/A", SW_A},
      {"/F", SW_F},
      {"/L", SW_L},
      {"/LE", SW_LE},
      {"/LC", SW_LCD},
      {"/NL", SW_NLOG},
      {"/NG", SW_NGM},
      {"/P", SW_P},
      {"/PS", SW_PS2},
      {"/Q", SW_Q},
      {"/QC", SW_QC},
      {"/V", SW_V},
      {"/VI", SW_VIDEO},
      {"/I", SW_IM},
      {"/B", SW_BW},
      {"/M", SW_MONO},
      {"/AN", SW_ANSI},
      {"/2", SW_25},
      {"/4", SW_43},
      {"/5", SW_50},
      {"/6", SW_60},
      {"/S", SW_S},
      {"/BT", SW_BT},
      {"/NF", SW_NF},
      {"/FF", SW_FF},
      {"/IN", SW_IN},
      {"/PS2", SW_PS2},
      {"/NGM", SW_NGM},
      {"/A/C/F/IM/L/LE/LOG/N/NGM/NLOG/P/PS2/R/Q/QC/S/V/VIDEO/25/28/43/50/60/IN/BW/MONO/LCD/FF/ANSI/BF/NF/BT",
       0xffffffff},
      // Not switch words: targets.
      {"C:/DOS", 0},
      {"-P", 0},
      {"P", 0},
      {"", 0},
      // The empty name matches the table's empty entry and adds nothing.
      {"/", 0},
      {"//", 0},
      {"/P/", SW_P},
      {"/P//C", SW_P | SW_C},
      {"//V", SW_V},
  };
  // Every row must parse and print nothing; streaming the word into each failure message tells
  // which row failed.
  for (const auto& r : rows) {
    parsed p = parse(r.word);
    ASSERT_TRUE(p.bits) << r.word;
    EXPECT_EQ(*p.bits, r.bits) << r.word;
    EXPECT_EQ(p.printed, "") << r.word;
  }
}

TEST(Switches, AnUnknownNameFailsAndShowsTheRestOfTheWord) {
  struct row {
    const char* word;
    const char* shown;
  } rows[] = {
      {"/X", "/X"},
      {"/C/X/R", "/X/R"},
      {"/X/C", "/X/C"},
      {"/LOGS", "/LOGS"},
      {"/VIDEOS", "/VIDEOS"},
      {"/c/r/qx", "/qx"},
      {"/P//Z", "/Z"},
      {"/-P", "/-P"},
      {"/P ", "/P "},
      {"/%s%n", "/%s%n"},
  };
  // The shown text starts at the first unknown name, so "/P//Z" shows only "/Z", and "/%s%n" must
  // come out exactly as it stands.
  for (const auto& r : rows) {
    parsed p = parse(r.word);
    EXPECT_FALSE(p.bits) << r.word;
    EXPECT_EQ(p.printed, std::string("Illegal argument: ") + r.shown + "\n") << r.word;
  }
}

TEST(Switches, OnlySlashOpensASwitchWord) {
  EXPECT_TRUE(is_switch_char('/'));
  EXPECT_FALSE(is_switch_char('-'));
  EXPECT_FALSE(is_switch_char('\\'));
}

TEST(Switches, PrintUsageChoosesTheVideoTextOnlyForOne) {
  auto printed = [](int which) {
    testing::internal::CaptureStdout();
    print_usage(which);
    return testing::internal::GetCapturedStdout();
  };
  std::string usage = printed(0);
  std::string video = printed(1);
  // 33 is the length of the newline, the 31-character sentence and the closing newline; 24 is the
  // same count for the video text.
  EXPECT_EQ(usage.substr(0, 33), "\nScan your computer for viruses.\n");
  EXPECT_EQ(video.substr(0, 24), "\nVideo-related options.\n");
  // Any value other than 1, including 2 and -1, gives the general usage text.
  EXPECT_EQ(printed(2), usage);
  EXPECT_EQ(printed(-1), usage);
}

}  // namespace
