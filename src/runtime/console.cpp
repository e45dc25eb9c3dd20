#include "runtime/console.h"

#include <fcntl.h>
#include <unistd.h>

namespace dos {

void bell() {
  // Opened once: a scan may ring for many files.
  static int tty = ::open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (tty >= 0) (void)!::write(tty, "\a", 1);
}

}  // namespace dos
