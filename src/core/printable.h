#pragma once
// Paths as the output, the log and the report show them.

#include <string>

namespace nimb {

/// `path` with every byte below 0x20 and 0x7F shown as '?', so that a name
/// cannot forge a line of the program's own; `path` itself when it holds
/// none, else `buffer` holding the shown form.
const char* printable(const char* path, std::string& buffer);

}  // namespace nimb
