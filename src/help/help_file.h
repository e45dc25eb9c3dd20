#pragma once
// The help file: a 52-byte header, a table of 32-byte topic records, an index
// table of topic numbers through which links lead, and the topic texts. Every
// integer is little-endian; the reader judges nothing inside the tables, the
// window tests names, offsets and index entries when it uses them.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace nimb {

constexpr size_t help_header_size = 52;
constexpr size_t help_topic_record_size = 32;
constexpr size_t help_index_entry_size = 4;
constexpr size_t help_name_size = 20;
/// A link inside a text: 0x00, a signed 16-bit index-table position, one byte skipped.
constexpr size_t help_link_size = 4;

struct help_file_header {
  std::int32_t topic_count = 0;  ///< bytes 40-43
  std::int32_t index_count = 0;  ///< bytes 44-47; the rest is not read
};

struct help_topic_record {
  /// The topic's name, meant to end with a zero byte inside the field; one
  /// that does not is still never read past its 20 bytes.
  char name[help_name_size] = {};
  std::int32_t text_offset = 0;  ///< from the start of the file
  std::int32_t text_length = 0;
};

struct help_file_closer {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

/// The open help file: both tables in memory, the file kept open for the texts.
struct help_file {
  help_file_header header;
  std::vector<std::int32_t> index_table;
  std::vector<help_topic_record> topic_table;
  std::unique_ptr<std::FILE, help_file_closer> file;
};

/// Opens the help file at a DOS path and reads its header and both tables.
/// Null when the file is missing or unreadable, shorter than the header, has a
/// negative count, or a table is cut short by the end of the file. Shows no
/// message. Memory taken grows with the bytes actually read, never with what
/// a count claims.
std::unique_ptr<help_file> help_file_open(const char* path);

/// Topic `i`'s text: exactly `text_length` bytes, read from `text_offset`.
/// Nothing when `i` is out of range (the file is not touched), the length is
/// negative or 0, or the file does not hold the whole text at that offset.
std::optional<std::string> help_read_topic_text(help_file& h, int i);

/// Closes the file and releases the tables and the record.
void help_file_close(std::unique_ptr<help_file> h);

}  // namespace nimb
