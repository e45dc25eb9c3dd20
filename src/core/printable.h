#pragma once
// Paths as the output, the log and the report show them.

#include <string>

namespace nimb {

/// `path` with every control character shown as one '?' (C0 and 0x7F; C1 as
/// a raw byte 0x80-0x9F or as U+0080-U+009F in UTF-8), so that a name cannot
/// forge a line of the program's own nor drive the terminal; letters beyond
/// ASCII, in UTF-8 or as raw bytes from 0xA0, stay as they are. `path` itself
/// when it holds none, else `buffer` holding the shown form.
const char* printable(const char* path, std::string& buffer);

}  // namespace nimb
