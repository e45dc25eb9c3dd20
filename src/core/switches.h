#pragma once
// The command-line switches: the table, the word of bits, the parser and the
// usage texts.

#include <cstdint>
#include <optional>

namespace nimb {

struct switch_entry {
  const char* name;  ///< upper case, without the slash; null ends the table
  uint32_t bit;
};

constexpr uint32_t SW_A = 0x1;
constexpr uint32_t SW_C = 0x2;
constexpr uint32_t SW_F = 0x4;
constexpr uint32_t SW_IM = 0x8;
constexpr uint32_t SW_L = 0x10;
constexpr uint32_t SW_LOG = 0x20;
constexpr uint32_t SW_LE = 0x40;
constexpr uint32_t SW_TEXT_FILE = 0x80;
constexpr uint32_t SW_NGM = 0x100;
constexpr uint32_t SW_LOG_OVERWRITE = 0x200;
constexpr uint32_t SW_P = 0x400;
constexpr uint32_t SW_PS2 = 0x800;
constexpr uint32_t SW_REPORT = 0x1000;
constexpr uint32_t SW_Q = 0x2000;
constexpr uint32_t SW_QC = 0x4000;
constexpr uint32_t SW_S = 0x8000;
constexpr uint32_t SW_V = 0x10000;
constexpr uint32_t SW_VIDEO = 0x20000;
constexpr uint32_t SW_25 = 0x40000;
constexpr uint32_t SW_28 = 0x80000;
constexpr uint32_t SW_43 = 0x100000;
constexpr uint32_t SW_50 = 0x200000;
constexpr uint32_t SW_60 = 0x400000;
constexpr uint32_t SW_IN = 0x800000;
constexpr uint32_t SW_BW = 0x1000000;
constexpr uint32_t SW_MONO = 0x2000000;
constexpr uint32_t SW_LCD = 0x4000000;
constexpr uint32_t SW_FF = 0x8000000;
constexpr uint32_t SW_ANSI = 0x10000000;
constexpr uint32_t SW_BF = 0x20000000;
constexpr uint32_t SW_NF = 0x40000000;
constexpr uint32_t SW_BT = 0x80000000;
constexpr uint32_t SW_N = SW_P | SW_TEXT_FILE;
constexpr uint32_t SW_NLOG = SW_LOG | SW_LOG_OVERWRITE;
constexpr uint32_t SW_LINES_MASK = SW_25 | SW_28 | SW_43 | SW_50 | SW_60;

/// The switch bits of this run; written by main, and under /Q by the scan (SW_C).
extern uint32_t switches;

/// 32 named entries in match order, the empty name (value 0), then the end.
extern const switch_entry switch_table[34];

/// True only for '/'.
bool is_switch_char(char c);

/// The bits of one command-line word: 0 for a word that does not begin with
/// '/'; nothing after an illegal name, when "Illegal argument: %s\n" has been
/// printed. An empty name (a lone "/", "//", a trailing "/") matches the
/// table's empty entry and adds no bit.
std::optional<uint32_t> parse_switch_word(const char* word, const switch_entry* table);

/// Prints the video usage text for 1, the usage text for anything else.
void print_usage(int which);

}  // namespace nimb
