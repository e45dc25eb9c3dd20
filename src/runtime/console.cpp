#include "runtime/console.h"

#include <fcntl.h>
#include <unistd.h>

namespace dos {

void bell() {
  // Opened once: a scan may ring for many files. Non-blocking: a terminal
  // that takes no output (stopped with ^S) must not stall the scan.
  static int tty = ::open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (tty >= 0) (void)!::write(tty, "\a", 1);
}

}  // namespace dos
