#pragma once
// Which file system a device number belongs to, from the host's mount table.

#include <string>
#include <string_view>

#include <sys/types.h>

namespace dos {

/// The file system type ("ext4", "tmpfs", "proc", ...) that the mount table
/// text (as /proc/self/mountinfo gives it) names for device `dev`; "" when
/// no mount has that device.
std::string file_system_type(std::string_view mountinfo, dev_t dev);

/// The same for the host's own mount table, read on first need and read once
/// more when a device is not in it (mounted since).
std::string file_system_type(dev_t dev);

}  // namespace dos
