#pragma once
// Error texts in the runtime's form: the message, then the symbolic code.

#include <string>

namespace dos {

/// "Permission denied (EACCES)".
std::string strerror(int error);

/// Writes "<s>: <strerror(errno)>\n" to the standard error stream; the text
/// alone when `s` is null or empty.
void perror(const char* s);

}  // namespace dos
