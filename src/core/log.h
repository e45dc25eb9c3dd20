#pragma once
// The log: time-stamped lines on the standard error stream, which start-up has
// pointed at the log file or the null device.

#include <ctime>
#include <string>

namespace nimb {

/// The 28-character prefix for a moment, local time.
std::string log_prefix(std::time_t moment);

/// Under /LOG or /NLOG writes "NIMB@[mm/dd/yy]:[hh:mm:ss]: " and the formatted
/// message; otherwise does nothing at all.
void log_line(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace nimb
