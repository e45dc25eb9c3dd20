#pragma once
// The help window.

#include <optional>
#include <string>

#include "help/help_file.h"

namespace nimb {

/// Shows the help file's pages from `topic` on until the user leaves. When the
/// help file cannot be opened, shows a message box naming it and returns.
void help_viewer(int topic);

/// The text shown on `topic`'s page: escapes resolved, each link as "<name>",
/// cut at its first zero byte. Nothing when the topic is out of range or its
/// text cannot be read. A link to no topic shows as "<?>"; a link cut short by
/// the end of the text shows nothing; a backslash ending the text shows itself.
std::optional<std::string> help_display_text(help_file& h, int topic);

}  // namespace nimb
