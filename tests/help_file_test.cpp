/*
 * Tests help files built byte by byte with help_builder. Opening reads a 52-byte header, 32-byte
 * topic records and 4-byte index entries, and a topic read fetches one text by its stored offset
 * and length. An open fails when a count is negative or the tables do not fit the file. A bad
 * offset or length inside a record fails only that topic's read. The last test checks that opens,
 * reads and closes, and failed opens, leave no descriptor behind.
 */
#include "help/help_file.h"

#include <climits>
#include <cstring>
#include <filesystem>

#include <gtest/gtest.h>

#include "help_builder.h"
#include "test_world.h"

namespace {

using test::help_builder;
using test::help_link;

class HelpFile : public ::testing::Test {
 protected:
  void SetUp() override {
    w.drive('C');
    w.use_drives();
  }
  // Each call writes the bytes over C:\NIMB\NIMB.HLP, so every case starts from its own file.
  std::unique_ptr<nimb::help_file> open(const std::string& bytes) {
    w.file('C', "NIMB/NIMB.HLP", bytes);
    return nimb::help_file_open("c:\\nimb\\nimb.hlp");
  }
  test::world w;
};

// Topic 0 holds a link unit to index position 1, topic 1 an embedded zero byte, and topic 2 a name
// filling all 20 bytes, so it has no terminating zero.
help_builder three_topics() {
  help_builder b;
  b.topics = {{"Intro", "Welcome to \\nNIMB " + help_link(1)},
              {"Switches", std::string("with\0zero bytes", 15)},
              {"ABCDEFGHIJKLMNOPQRST", "x"}};
  b.index = {2, 0, 1};
  return b;
}

// The iterator's own descriptor is counted too; it is open at both counts, so it cancels out.
int open_descriptors() {
  int n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

TEST_F(HelpFile, ReadsHeaderTablesAndTexts) {
  // Reversed texts make the offsets fall as topic numbers rise, so reads cannot rely on texts
  // lying in order.
  for (bool reverse : {false, true}) {
    help_builder b = three_topics();
    b.reverse_texts = reverse;
    auto h = open(b.bytes());
    ASSERT_TRUE(h);
    EXPECT_EQ(h->header.topic_count, 3);
    EXPECT_EQ(h->header.index_count, 3);
    ASSERT_EQ(h->topic_table.size(), 3u);
    EXPECT_STREQ(h->topic_table[0].name, "Intro");
    // Read as 20 bytes, since this name has no terminating zero.
    EXPECT_EQ(std::string(h->topic_table[2].name, 20), "ABCDEFGHIJKLMNOPQRST");
    EXPECT_EQ(h->index_table, (std::vector<std::int32_t>{2, 0, 1}));
    // Any order of reads: each one positions the file itself.
    for (int i : {1, 0, 2, 1}) EXPECT_EQ(nimb::help_read_topic_text(*h, i), b.topics[i].text) << i;
    nimb::help_file_close(std::move(h));
  }
}

TEST_F(HelpFile, HeaderAloneWithNoTopicsOpens) {
  auto h = open(std::string(40, '\xaa') + test::le32(0) + test::le32(0) + "\xbb\xbb\xbb\xbb");
  ASSERT_TRUE(h);
  EXPECT_TRUE(h->topic_table.empty());
  EXPECT_TRUE(h->index_table.empty());
  EXPECT_FALSE(nimb::help_read_topic_text(*h, 0));
}

TEST_F(HelpFile, FilesThatDoNotOpen) {
  std::string good = three_topics().bytes();
  // Header of 40 + 4 + 4 + 4 = 52 bytes, then 3 × 32 bytes of records and 3 × 4 bytes of index:
  // 160 bytes.
  size_t tables_end = 52 + 3 * 32 + 3 * 4;
  auto with_counts = [](std::int32_t topics, std::int32_t entries) {
    help_builder b = three_topics();
    b.topic_count = topics;
    b.index_count = entries;
    return b.bytes();
  };
  struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"51 bytes", good.substr(0, 51)},
      {"topic table one byte short", good.substr(0, 52 + 3 * 32 - 1)},
      {"index table one byte short", good.substr(0, tables_end - 1)},
      {"topic count -1", with_counts(-1, 3)},
      {"index count -1", with_counts(3, -1)},
      {"topic count INT_MIN", with_counts(INT_MIN, 3)},
      // Counts that claim gigabytes are never allocated up front.
      {"topic count INT_MAX", with_counts(INT_MAX, 3)},
      {"index count INT_MAX", with_counts(3, INT_MAX)},
      {"index count past the end of the file", with_counts(3, 1000)},
  };
  for (const auto& c : cases) EXPECT_FALSE(open(c.bytes)) << c.what;
}

TEST_F(HelpFile, MissingFileOrDirectoryDoesNotOpen) {
  EXPECT_FALSE(nimb::help_file_open("c:\\nimb\\none.hlp"));
  w.file('C', "DIR/x");
  EXPECT_FALSE(nimb::help_file_open("c:\\dir"));
}

// Only topic 1's record is spoilt; the file still opens and topic 0 still reads. Offset size − 3
// with length 4 ends one byte past the file, while the edge case at size − 4 ends exactly at its
// end.
TEST_F(HelpFile, TextsThatCannotBeRead) {
  std::string file = three_topics().bytes();
  auto size = static_cast<std::int32_t>(file.size());
  struct {
    const char* what;
    std::optional<std::int32_t> offset, length;
  } cases[] = {
      {"length 0", {}, 0},
      {"negative length", {}, -1},
      {"length INT_MAX", {}, INT_MAX},
      {"negative offset", -1, 4},
      {"offset past the end", size + 100, 4},
      {"offset INT_MAX", INT_MAX, 4},
      {"runs one byte past the end", size - 3, 4},
  };
  for (const auto& c : cases) {
    help_builder bad = three_topics();
    bad.topics[1].offset = c.offset;
    bad.topics[1].length = c.length;
    auto h = open(bad.bytes());
    ASSERT_TRUE(h) << c.what;  // the open judges nothing inside the tables
    EXPECT_FALSE(nimb::help_read_topic_text(*h, 1)) << c.what;
    EXPECT_EQ(nimb::help_read_topic_text(*h, 0), bad.topics[0].text) << c.what;
  }
  // A text that ends exactly at the end of the file is whole.
  help_builder edge = three_topics();
  edge.topics[1].offset = size - 4;
  edge.topics[1].length = 4;
  auto h = open(edge.bytes());
  ASSERT_TRUE(h);
  EXPECT_EQ(nimb::help_read_topic_text(*h, 1), file.substr(file.size() - 4));
}

// Numbers past the last topic, negative ones and both int extremes all fail.
TEST_F(HelpFile, TopicNumbersOutOfRange) {
  auto h = open(three_topics().bytes());
  ASSERT_TRUE(h);
  for (int i : {3, -1, INT_MIN, INT_MAX}) EXPECT_FALSE(nimb::help_read_topic_text(*h, i)) << i;
}

// Fifty rounds; i % 4 also reaches topic 3, which is out of range. SHORT.HLP's 60 bytes end inside
// the topic table (52 + 96), so that open fails after the file is already open.
TEST_F(HelpFile, LeavesNoFileOpen) {
  std::string good = three_topics().bytes();
  w.file('C', "GOOD.HLP", good);
  w.file('C', "SHORT.HLP", good.substr(0, 60));
  int before = open_descriptors();
  for (int i = 0; i < 50; ++i) {
    auto h = nimb::help_file_open("c:\\good.hlp");
    ASSERT_TRUE(h);
    nimb::help_read_topic_text(*h, i % 4);
    nimb::help_file_close(std::move(h));
    EXPECT_FALSE(nimb::help_file_open("c:\\short.hlp"));
  }
  EXPECT_EQ(open_descriptors(), before);
}

}  // namespace
