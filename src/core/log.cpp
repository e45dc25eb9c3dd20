/*
 * Builds a local-time prefix and writes printf-formatted lines after it to standard error, but
 * only while the SW_LOG switch is set.
 */
#include "core/log.h"

#include <cstdarg>
#include <cstdio>
#include <ctime>

#include "core/switches.h"

namespace nimb {

std::string log_prefix(std::time_t moment) {
  char prefix[100];
  std::tm local;
  ::localtime_r(&moment, &local);
  // %D and %T give mm/dd/yy and hh:mm:ss, so the prefix is 28 characters.
  std::strftime(prefix, sizeof prefix, "NIMB@[%D]:[%T]: ", &local);
  return prefix;
}

void log_line(const char* format, ...) {
  // Checked first, so that nothing is computed when logging is off.
  if (!(switches & SW_LOG)) return;
  std::fputs(log_prefix(std::time(nullptr)).c_str(), stderr);
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
}

}  // namespace nimb
