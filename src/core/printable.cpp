#include "core/printable.h"

namespace nimb {

namespace {

bool is_control(char c) {
  unsigned char byte = static_cast<unsigned char>(c);
  return byte < 0x20 || byte == 0x7F;
}

}  // namespace

const char* printable(const char* path, std::string& buffer) {
  const char* c = path;
  while (*c && !is_control(*c)) ++c;
  if (!*c) return path;  // the common case: nothing to copy
  buffer = path;
  for (char& b : buffer)
    if (is_control(b)) b = '?';
  return buffer.c_str();
}

}  // namespace nimb
