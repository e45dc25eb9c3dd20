/*
 * Turns command-line words into a word of switch bits. parse_switch_word splits a word at each
 * '/', and find_switch matches each piece as a case-insensitive prefix against switch_table, in
 * the table's order. The bits of all pieces are OR-ed together. print_usage prints one of the two
 * usage texts.
 */
#include "core/switches.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

namespace nimb {

uint32_t switches = 0;

// Order decides prefix matches: a typed "L" takes the "L" entry before "LE" or "LOG", while "/LO"
// skips "L" (shorter than the typed name) and "LE" and lands on "LOG". "N" and "NLOG" each carry
// two bits.
const switch_entry switch_table[34] = {
    {"A", SW_A},        {"C", SW_C},       {"F", SW_F},       {"IM", SW_IM},
    {"L", SW_L},        {"LE", SW_LE},     {"LOG", SW_LOG},   {"N", SW_N},
    {"NGM", SW_NGM},    {"NLOG", SW_NLOG}, {"P", SW_P},       {"PS2", SW_PS2},
    {"R", SW_REPORT},   {"Q", SW_Q},       {"QC", SW_QC},     {"S", SW_S},
    {"V", SW_V},        {"VIDEO", SW_VIDEO}, {"25", SW_25},   {"28", SW_28},
    {"43", SW_43},      {"50", SW_50},     {"60", SW_60},     {"IN", SW_IN},
    {"BW", SW_BW},      {"MONO", SW_MONO}, {"LCD", SW_LCD},   {"FF", SW_FF},
    {"ANSI", SW_ANSI},  {"BF", SW_BF},     {"NF", SW_NF},     {"BT", SW_BT},
    {"", 0},            {nullptr, 0},
};

namespace {

const char* const usage_text =
    "\n"
    "Scan your computer for viruses.\n"
    "\n"
    "NIMB [drive:[path[\\file]]] [...] [options]\n"
    "\n"
    "/A     Scan all but floppy drives\n"
    "/C     Remove all of the viruses found (be cautious)\n"
    "/F     Do not display files as they are scanned (use with /N or /P\n"
    "/L     Scan all but network and floppy drives\n"
    "/LOG   Create or append to a logfile all of NIMB's activities\n"
    "/NLOG  Overwrite an existing logfile instead of appending to it\n"
    "/N     Display the contents of NIMB.TXT in place of regular interface\n"
    "/P     Use the command-line interface in place of the text interface\n"
    "/R     Create a report file in the root directory of the drive scanned\n"
    "/Q     Quarrantine found viruses and remove them\n"
    "/QC    Clean the quarrantine directory\n"
    "/S     Scan for, but don't remove any viruses (default)\n"
    "/V     Display version information\n"
    "/VIDEO Display a list of video and mouse related options\n"
    "\n";

const char* const video_usage_text =
    "\n"
    "Video-related options.\n"
    "\n"
    "/25    Use 25 lines (default)\n"
    "/28    Use 28 lines (VGA only)\n"
    "/43    Use 43 lines (EGA or VGA only)\n"
    "/50    Use 50 lines (VGA only)\n"
    "/60    Use 60 lines (Video 7 display adapters only)\n"
    "/BW    Use a black and white color scheme\n"
    "/MONO  Use a monochromatic color scheme\n"
    "/LCD   Use an LCD color scheme\n"
    "/ANSI  Use ANSI.SYS to display video\n"
    "/BF    Use the BIOS to display video (slow)\n"
    "\n"
    "Mouse-related options.\n"
    "/IM    Do not use the mouse\n"
    "/LE    Exchange left and right mouse buttons\n"
    "\n";

// The first entry whose name begins with the typed name; the empty name
// matches only the empty entry, so it adds no bit.
const switch_entry* find_switch(const char* name, size_t length, const switch_entry* table) {
  // An entry shorter than the typed name can never match, so strncasecmp never compares past the
  // entry's end.
  for (const switch_entry* e = table; e->name; ++e) {
    if (length == 0 ? e->name[0] == '\0'
                    : std::strlen(e->name) >= length && strncasecmp(e->name, name, length) == 0)
      return e;
  }
  return nullptr;
}

}  // namespace

bool is_switch_char(char c) { return c == '/'; }

std::optional<uint32_t> parse_switch_word(const char* word, const switch_entry* table) {
  // A word with no leading slash is a target, not a switch, and adds no bits.
  if (!is_switch_char(word[0])) return 0u;
  uint32_t bits = 0;
  const char* slash = word;
  while (*slash) {
    const char* name = slash + 1;
    // Each piece runs up to the next '/' or the word's end: for "/a/log" the pieces are "a"
    // (length 1, SW_A) and "log" (length 3, SW_LOG), giving 0x21.
    size_t length = std::strcspn(name, "/");
    const switch_entry* e = find_switch(name, length, table);
    if (!e) {
      // The text printed starts at the failing slash, so "/a/xyz" reports "/xyz".
      std::printf("Illegal argument: %s\n", slash);
      return std::nullopt;
    }
    bits |= e->bit;
    // Moves to the next '/' or to the terminating zero, which ends the loop.
    slash = name + length;
  }
  return bits;
}

void print_usage(int which) { std::fputs(which == 1 ? video_usage_text : usage_text, stdout); }

}  // namespace nimb
