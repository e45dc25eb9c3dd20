#include "help/help_file.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "runtime/files.h"

namespace nimb {

namespace {

std::int32_t little_endian_32(const unsigned char* p) {
  std::uint32_t value = std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
                        std::uint32_t{p[3]} << 24;
  return static_cast<std::int32_t>(value);
}

// Reads `count` items of `size` bytes and hands each to `take`; false when the
// file ends (or fails) before the last one. The items are read in slices so
// that a count that claims gigabytes costs no more memory than the file holds.
template <class Take>
bool read_items(std::FILE* file, std::int32_t count, size_t size, Take take) {
  constexpr size_t slice = 1024;
  std::vector<unsigned char> buffer(slice * size);
  for (size_t left = static_cast<size_t>(count); left > 0;) {
    size_t n = std::min(left, slice);
    if (std::fread(buffer.data(), size, n, file) != n) return false;
    for (size_t i = 0; i < n; ++i) take(buffer.data() + i * size);
    left -= n;
  }
  return true;
}

}  // namespace

std::unique_ptr<help_file> help_file_open(const char* path) {
  try {
    auto h = std::make_unique<help_file>();
    h->file.reset(dos::fopen(path, "rb"));
    if (!h->file) return nullptr;

    unsigned char header[help_header_size];
    if (std::fread(header, sizeof header, 1, h->file.get()) != 1) return nullptr;
    h->header.topic_count = little_endian_32(header + 40);
    h->header.index_count = little_endian_32(header + 44);
    if (h->header.topic_count < 0 || h->header.index_count < 0) return nullptr;

    bool topics_read = read_items(h->file.get(), h->header.topic_count, help_topic_record_size,
                                  [&](const unsigned char* p) {
                                    help_topic_record record;
                                    std::memcpy(record.name, p, help_name_size);
                                    record.text_offset = little_endian_32(p + 20);
                                    record.text_length = little_endian_32(p + 24);
                                    h->topic_table.push_back(record);
                                  });
    if (!topics_read) return nullptr;
    bool index_read = read_items(h->file.get(), h->header.index_count, help_index_entry_size,
                                 [&](const unsigned char* p) { h->index_table.push_back(little_endian_32(p)); });
    if (!index_read) return nullptr;
    return h;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

std::optional<std::string> help_read_topic_text(help_file& h, int i) {
  if (i < 0 || static_cast<size_t>(i) >= h.topic_table.size()) return std::nullopt;
  const help_topic_record& record = h.topic_table[static_cast<size_t>(i)];
  if (record.text_length <= 0) return std::nullopt;
  if (std::fseek(h.file.get(), record.text_offset, SEEK_SET) != 0) return std::nullopt;
  try {
    // Grown as the bytes arrive: a length past the end of the file costs no
    // more than the file holds.
    std::string text;
    constexpr size_t slice = 64 * 1024;
    for (size_t left = static_cast<size_t>(record.text_length); left > 0;) {
      size_t n = std::min(left, slice);
      size_t done = text.size();
      text.resize(done + n);
      if (std::fread(text.data() + done, n, 1, h.file.get()) != 1) return std::nullopt;
      left -= n;
    }
    return text;
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

void help_file_close(std::unique_ptr<help_file> h) {
  if (!h) return;
  h->file.reset();
  h->topic_table = {};
  h->index_table = {};
  h.reset();
}

}  // namespace nimb
