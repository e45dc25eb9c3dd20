#pragma once
// Console services: the bell.

namespace dos {

/// A short audible signal on the controlling terminal; never written into
/// standard output. Does nothing when the process has no terminal.
void bell();

}  // namespace dos
