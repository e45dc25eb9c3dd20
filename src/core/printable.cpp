#include "core/printable.h"

namespace nimb {

namespace {

bool in(unsigned char byte, unsigned char low, unsigned char high) { return byte >= low && byte <= high; }

// The length of the well-formed UTF-8 sequence at `s` (2 to 4), or 0 when it
// starts none. A terminator is no continuation byte, so nothing past it is read.
size_t utf8_length(const unsigned char* s) {
  unsigned char lead = s[0];
  auto follows = [&](size_t i) { return in(s[i], 0x80, 0xBF); };
  if (in(lead, 0xC2, 0xDF)) return follows(1) ? 2 : 0;
  if (in(lead, 0xE0, 0xEF)) {
    // Neither overlong forms nor surrogates.
    unsigned char low = lead == 0xE0 ? 0xA0 : 0x80, high = lead == 0xED ? 0x9F : 0xBF;
    return in(s[1], low, high) && follows(2) ? 3 : 0;
  }
  if (in(lead, 0xF0, 0xF4)) {
    unsigned char low = lead == 0xF0 ? 0x90 : 0x80, high = lead == 0xF4 ? 0x8F : 0xBF;
    return in(s[1], low, high) && follows(2) && follows(3) ? 4 : 0;
  }
  return 0;
}

// The length of the character at `s` and whether it is a control: C0 and DEL,
// C1 as a raw byte (0x80-0x9F, 0x9B being the 8-bit CSI), and C1 in UTF-8
// (U+0080-U+009F). A byte that starts no UTF-8 sequence is one character, as
// Latin-1 reads it, so that a continuation byte of a letter is never split off.
size_t next_char(const unsigned char* s, bool& control) {
  unsigned char byte = s[0];
  if (byte < 0x80) {
    control = byte < 0x20 || byte == 0x7F;
    return 1;
  }
  size_t length = utf8_length(s);
  if (length == 0) {
    control = byte < 0xA0;
    return 1;
  }
  control = byte == 0xC2 && s[1] < 0xA0;
  return length;
}

}  // namespace

const char* printable(const char* path, std::string& buffer) {
  const auto* c = reinterpret_cast<const unsigned char*>(path);
  bool control = false;
  while (*c) {
    if (in(*c, 0x20, 0x7E)) {
      ++c;
      continue;
    }
    size_t length = next_char(c, control);
    if (control) break;
    c += length;
  }
  if (!*c) return path;  // the common case: nothing to copy
  buffer.assign(path, static_cast<size_t>(reinterpret_cast<const char*>(c) - path));
  while (*c) {
    size_t length = next_char(c, control);
    if (control)
      buffer += '?';
    else
      buffer.append(reinterpret_cast<const char*>(c), length);
    c += length;
  }
  return buffer.c_str();
}

}  // namespace nimb
