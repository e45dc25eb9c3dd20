#include "tui/typed_keys.h"

#include <newt.h>
#include <slang.h>

// newt's flush of typed-ahead keys, which every window open calls; the
// program's own stands in for it (screen_failure.cpp).
extern "C" void newtFlushInput(void);

namespace nimb {

namespace {

// How long newt's reader waits for the next byte of a sequence, in tenths of
// a second: a terminal sends a sequence in one write, a user types slower.
constexpr int sequence_patience = 5;

// Longer than any sequence a terminal sends; whatever follows is left as keys.
constexpr size_t longest_sequence = 32;

bool is_continuation(unsigned char c) { return (c & 0xc0) == 0x80; }

}  // namespace

escape_sequence sequence_after_escape(std::string_view read) {
  if (read.empty()) return escape_sequence::open;
  const auto first = static_cast<unsigned char>(read[0]);
  const std::string_view rest = read.substr(1);
  // Escape twice, or Alt and a sequence of its own.
  if (first == 0x1b) return sequence_after_escape(rest);
  if (read.size() >= longest_sequence) return escape_sequence::complete;
  if (first == '[') {
    // A mouse report: three bytes after the M, any values.
    if (!rest.empty() && rest[0] == 'M') return rest.size() > 3 ? escape_sequence::complete : escape_sequence::incomplete;
    // Parameters and intermediates up to a final byte; any other byte ends
    // a sequence gone wrong.
    for (unsigned char c : rest)
      if (c < 0x20 || c > 0x3f) return escape_sequence::complete;
    return escape_sequence::incomplete;
  }
  if (first == 'O') return rest.empty() ? escape_sequence::incomplete : escape_sequence::complete;
  if (first >= 0xc2 && first <= 0xf4) {  // Alt and a character of several bytes
    size_t length = first >= 0xf0 ? 3 : first >= 0xe0 ? 2 : 1;
    for (unsigned char c : rest)
      if (!is_continuation(c)) return escape_sequence::complete;
    return rest.size() >= length ? escape_sequence::complete : escape_sequence::incomplete;
  }
  return escape_sequence::complete;  // Alt and a key
}

void drop_unread_sequence() {
  // Only the bytes newt's reader put back after an Escape are ever held here.
  char read[longest_sequence];
  size_t size = 0;
  while (SLang_Input_Buffer_Len > 0) {
    unsigned int key = SLang_getkey();
    if (size < sizeof read) read[size++] = static_cast<char>(key);
  }
  while (size > 0 && size < sizeof read) {
    escape_sequence state = sequence_after_escape(std::string_view(read, size));
    if (state == escape_sequence::complete) return;
    if (SLang_input_pending(state == escape_sequence::incomplete ? sequence_patience : 0) <= 0) return;
    unsigned int key = SLang_getkey();
    if (key == SLANG_GETKEY_ERROR) return;  // the next form run reports the terminal
    read[size++] = static_cast<char>(key);
  }
}

void close_window() {
  newtPopWindowNoRefresh();
  // Dropped before the screen shows the window gone: a key typed once it is
  // gone belongs to the screen that came back.
  newtFlushInput();
  newtRefresh();
}

}  // namespace nimb
