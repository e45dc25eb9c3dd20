#include "help/help_window.h"

#include <cstring>
#include <memory>
#include <new>

#include <newt.h>

#include "core/startup.h"
#include "tui/newt_handles.h"
#include "tui/message_box.h"
#include "tui/screen_failure.h"
#include "tui/typed_keys.h"

namespace nimb {

namespace {

constexpr int button_count = 5;
enum button { index_button, keywords_button, back_button, forward_button, exit_button };

/// The window's form; null while the window is closed.
form_ptr help_form;
/// The current form's buttons, in label order; the form owns them.
newtComponent help_buttons[button_count];
/// The text box of the page on show; the form owns it.
newtComponent help_textbox;
/// The topic whose page the current form shows; -1 for none.
int help_last_topic = -1;
const char* const help_button_labels[button_count] = {"Index", "Keywords", "Back", "Forward", "Exit"};

// What a link's index entry leads to, "?" when the entry or its topic does not exist.
std::string link_name(const help_file& h, int link_number) {
  if (link_number < 0 || static_cast<size_t>(link_number) >= h.index_table.size()) return "?";
  std::int32_t topic = h.index_table[static_cast<size_t>(link_number)];
  if (topic < 0 || static_cast<size_t>(topic) >= h.topic_table.size()) return "?";
  const char* name = h.topic_table[static_cast<size_t>(topic)].name;
  const void* end = std::memchr(name, 0, help_name_size);
  return std::string(name, end ? static_cast<const char*>(end) - name : help_name_size);
}

void render_help_page(help_file& h, int topic) {
  // The same page keeps its form, focus and scroll position.
  if (topic == help_last_topic) return;
  help_form.reset();
  help_form.reset(newtForm(nullptr, nullptr, 0));
  for (int i = 0; i < button_count; ++i) {
    help_buttons[i] = newtButton(17 * i, 17, help_button_labels[i]);
    newtFormAddComponent(help_form.get(), help_buttons[i]);
  }
  // Before the read, so that a page that cannot be shown is not read again
  // until another page has been on show.
  help_last_topic = topic;
  std::optional<std::string> text = help_display_text(h, topic);
  help_textbox = newtTextbox(0, 0, 76, 16, NEWT_FLAG_WRAP | NEWT_FLAG_SCROLL);
  newtTextboxSetText(help_textbox, text ? text->c_str() : "Could not display help page");
  newtFormAddComponent(help_form.get(), help_textbox);
}

}  // namespace

std::optional<std::string> help_display_text(help_file& h, int topic) {
  if (topic < 0 || static_cast<size_t>(topic) >= h.topic_table.size()) return std::nullopt;
  try {
    std::optional<std::string> text = help_read_topic_text(h, topic);
    if (!text) return std::nullopt;
    const std::string& in = *text;
    const size_t size = in.size();
    std::string out;
    out.reserve(2 * size);
    for (size_t pos = 0; pos < size;) {
      unsigned char c = static_cast<unsigned char>(in[pos]);
      if (c == 0) {
        // The link's fourth byte is never read, so three bytes are enough.
        if (size - pos < 3) break;
        auto number = static_cast<std::int16_t>(static_cast<unsigned char>(in[pos + 1]) |
                                                static_cast<unsigned char>(in[pos + 2]) << 8);
        out += '<';
        out += link_name(h, number);
        out += '>';
        pos += help_link_size;
      } else if (c == '\\') {
        if (size - pos < 2) {
          out += '\\';
          break;
        }
        char next = in[pos + 1];
        char lower = next >= 'A' && next <= 'Z' ? static_cast<char>(next - 'A' + 'a') : next;
        if (lower == 'n') {
          out += '\n';
        } else if (lower == 't') {
          out += '\t';
        } else if (lower == '\\') {
          out += '\\';
        } else {
          out += '\\';
          out += next;
        }
        pos += 2;
      } else {
        out += static_cast<char>(c);
        ++pos;
      }
    }
    // An escaped zero byte ends what is shown.
    out.resize(std::strlen(out.c_str()));
    return out;
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

void help_viewer(int topic) {
  std::unique_ptr<help_file> h = help_file_open(help_file_path.c_str());
  if (!h) {
    win_message("NIMB Help", "OK", "Could not open the help file \"%s\"", help_file_path.c_str());
    return;
  }
  const int topic_count = h->header.topic_count;
  open_window(78, 21, "NIMB Help");
  // Closes the window, then the file, on every way out, a lost terminal included.
  struct window_closer {
    std::unique_ptr<help_file>& file;
    ~window_closer() {
      help_form.reset();
      help_last_topic = -1;
      close_window();
      help_file_close(std::move(file));
    }
  } closer{h};

  for (;;) {
    render_help_page(*h, topic);
    newtExitStruct exit{};
    run_form(help_form.get(), &exit);
    // F12, the one hot key newt gives the form, only runs it again.
    if (exit.reason != newtExitStruct::NEWT_EXIT_COMPONENT) continue;
    if (exit.u.co == help_buttons[forward_button]) {
      topic = topic >= topic_count - 1 ? 0 : topic + 1;
    } else if (exit.u.co == help_buttons[back_button]) {
      topic = topic < 1 ? topic_count - 1 : topic - 1;
    } else if (exit.u.co == help_buttons[exit_button]) {
      break;
    }
  }
}

}  // namespace nimb
