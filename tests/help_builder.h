#pragma once
// Builds help files byte by byte: the header, the topic records, the index
// table and the texts. Every byte the reader must ignore is filled with
// garbage, so each file also shows that those bytes change nothing.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace test {

inline std::string le32(std::int32_t value) {
  auto v = static_cast<std::uint32_t>(value);
  return {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16), static_cast<char>(v >> 24)};
}

/// A link unit inside a text: the zero byte, the index-table position, one
/// skipped byte.
inline std::string help_link(int position) {
  auto v = static_cast<std::uint16_t>(static_cast<std::int16_t>(position));
  return {'\0', static_cast<char>(v), static_cast<char>(v >> 8), '\x7f'};
}

struct help_topic {
  std::string name;  ///< up to 20 bytes; a shorter one gets its zero byte
  std::string text;
  std::optional<std::int32_t> offset = std::nullopt;  ///< in place of the text's real offset
  std::optional<std::int32_t> length = std::nullopt;  ///< in place of the text's real length
};

struct help_builder {
  std::vector<help_topic> topics;
  std::vector<std::int32_t> index;
  std::optional<std::int32_t> topic_count;  ///< in place of topics.size() in the header
  std::optional<std::int32_t> index_count;  ///< in place of index.size() in the header
  bool reverse_texts = false;               ///< lay the texts out last topic first
  std::string tail = "\xee\xee trailing bytes no record points to";

  std::string bytes() const {
    std::string out(40, '\xaa');
    out += le32(topic_count.value_or(static_cast<std::int32_t>(topics.size())));
    out += le32(index_count.value_or(static_cast<std::int32_t>(index.size())));
    out += std::string(4, '\xbb');
    size_t at = 52 + 32 * topics.size() + 4 * index.size() + 7;  // a gap before the texts
    std::vector<size_t> offsets(topics.size());
    for (size_t k = 0; k < topics.size(); ++k) {
      size_t i = reverse_texts ? topics.size() - 1 - k : k;
      offsets[i] = at;
      at += topics[i].text.size();
    }
    for (size_t i = 0; i < topics.size(); ++i) {
      std::string name = topics[i].name.substr(0, 20);
      if (name.size() < 20) name += '\0';
      name.resize(20, '\xcc');
      out += name;
      out += le32(topics[i].offset.value_or(static_cast<std::int32_t>(offsets[i])));
      out += le32(topics[i].length.value_or(static_cast<std::int32_t>(topics[i].text.size())));
      out += std::string(4, '\xdd');
    }
    for (std::int32_t entry : index) out += le32(entry);
    out += std::string(7, '\xee');
    for (size_t k = 0; k < topics.size(); ++k) out += topics[reverse_texts ? topics.size() - 1 - k : k].text;
    return out + tail;
  }
};

}  // namespace test
