#include "runtime/errors.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace dos {

std::string strerror(int error) {
  std::string text = ::strerror(error);
  if (const char* name = ::strerrordesc_np(error) ? ::strerrorname_np(error) : nullptr) {
    text += " (";
    text += name;
    text += ')';
  }
  return text;
}

void perror(const char* s) {
  std::string text = strerror(errno);
  // As the C library does: without a prefix, the text alone.
  if (s && *s)
    std::fprintf(stderr, "%s: %s\n", s, text.c_str());
  else
    std::fprintf(stderr, "%s\n", text.c_str());
}

}  // namespace dos
