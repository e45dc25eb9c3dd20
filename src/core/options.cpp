#include "core/options.h"

#include <cerrno>
#include <cstdio>
#include <memory>
#include <new>
#include <string>
#include <strings.h>

#include "core/fatal_signals.h"
#include "core/startup.h"
#include "runtime/files.h"

namespace nimb {

option_entry option_table[option_count] = {
    {"        Quick Scan       ", 0}, {"        Auto Save        ", 1},
    {" Only Detect the Viruses ", 0}, {"     Check All Files     ", 1},
    {"    Anti-Stealth Mode    ", 1}, {" Prompt When Virus Found ", 1},
    {"   Create a Report File  ", 0}, {"    Quarantine Viruses   ", 0},
    {"   Disable Alarm Sound   ", 0}, {" Make Checksums on Floppy", 0},
    {"    Make New Checksums   ", 0}, {"     Verify Integrity    ", 0},
    {"  Do Not Use Temp Files  ", 0},
};

const char* const option_keys[option_count] = {
    "fast_detection", "auto_save",     "detection_only", "check_all_files", "anti_stealth",
    "prompt_while_detect", "create_report", "create_backup", "disable_alarm", "new_floppies",
    "new_checksums", "verify_integrity", "db_notemp",
};

namespace {

struct file_closer {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using file_ptr = std::unique_ptr<std::FILE, file_closer>;

// Reads the entries after the header; false at the first bad one.
bool read_entries(std::FILE* file) {
  for (int i = 0; i < option_count; ++i) {
    if (std::feof(file)) {
      if (i < 12) return false;
      // A file that ends after the twelfth entry is accepted as it stands.
      option_table[12].value = 0;
      return true;
    }
    char key[41];
    // Read wide: an int would keep only the low bits of 4294967297, which
    // would pass as 1. Out-of-range numbers saturate and fail the test below.
    long value;
    if (std::fscanf(file, "%40s = %li\n", key, &value) != 2) return false;
    if (strcasecmp(key, option_keys[i]) != 0) return false;
    if (static_cast<unsigned long>(value) > 1) return false;
    option_table[i].value = static_cast<char>(value);
  }
  return true;
}

}  // namespace

void write_options() {
  // Replaced whole or not at all: a save cut short by a full disk would leave
  // the next start to write the defaults over the user's options.
  try {
    std::string text = "\n[options]\n";
    for (int i = 0; i < option_count; ++i)
      text += std::string(option_keys[i]) + " = " + std::to_string(option_table[i].value) + "\n";
    // A signal that ends the run (the terminal closed as the user leaves)
    // waits until the save is done: it must not leave the new file beside the
    // old one.
    fatal_signals_held held;
    // A program directory the user may not write in, with an options file he
    // may (an administrator's install): rewritten in place, as the file was
    // always written before.
    if (!dos::replace_file(options_file_path.c_str(), text) && (errno == EACCES || errno == EPERM))
      dos::rewrite_file(options_file_path.c_str(), text);
  } catch (const std::bad_alloc&) {
    // Nothing is saved, as when the file cannot be written.
  }
}

void read_options() {
  bool good;
  {
    file_ptr file(dos::fopen(options_file_path.c_str(), "r"));
    if (!file) {
      write_options();
      return;
    }
    char header[16];
    good = std::fscanf(file.get(), "\n%15s\n", header) == 1 &&
           strcasecmp(header, "[options]") == 0 && read_entries(file.get());
  }
  if (!good) write_options();
}

}  // namespace nimb
