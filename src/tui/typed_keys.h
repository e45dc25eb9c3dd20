#pragma once
// A key belongs to the screen where it was typed. newt reads a key sequence
// that it does not know (Alt and a key, Escape and a key typed at once, a
// mouse report) as Escape, and puts the bytes it read after the Escape back
// into S-Lang's input buffer, where no form's wait for keys looks: the next
// key pressed, at whatever screen is up then, would deliver them first to a
// button. Here such a sequence is consumed whole, and the keys typed at a
// window close with it.

#include <string_view>

namespace nimb {

/// How far a sequence that began with Escape goes, after the bytes `read`
/// that followed the Escape.
enum class escape_sequence {
  complete,    // `read` is all of it
  incomplete,  // more bytes belong to it: the terminal sends them at once
  open,        // it ended with another Escape: what came with it belongs to it
};
escape_sequence sequence_after_escape(std::string_view read);

/// After every form run: drops what newt's reader put back, with the rest of
/// its sequence, so that newt holds nothing between form runs and the next
/// form's wait for keys sees every key there is.
void drop_unread_sequence();

/// Closes the top window (newtPopWindow) and drops the keys typed while it
/// was up: none of them reaches the screen that comes back.
void close_window();

}  // namespace nimb
