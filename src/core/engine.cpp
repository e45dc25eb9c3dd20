#include "core/engine.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sys/stat.h>

#include <clamav.h>

#include "core/drive_list.h"
#include "core/options.h"
#include "core/printable.h"
#include "core/startup.h"
#include "runtime/dos_path.h"
#include "runtime/files.h"
#include "runtime/held_file.h"
#include "runtime/trusted_dir.h"

namespace nimb {

cl_engine* engine = nullptr;
int engine_loaded = 0;
unsigned int signature_count = 0;
unsigned int scan_options = CL_SCAN_STDOPT;
unsigned long blocks_scanned = 0;

namespace {

// The classic option words carried over to the library's option groups. The
// classic standard set means the library's own: every parser, heuristics on.
cl_scan_options library_scan_options(unsigned int bits) {
  cl_scan_options o{};
  if ((bits & CL_SCAN_STDOPT) == CL_SCAN_STDOPT) {
    o.parse = ~0u;
    o.general = CL_SCAN_GENERAL_HEURISTICS;
  }
  if (bits & CL_SCAN_ARCHIVE) o.parse |= CL_SCAN_PARSE_ARCHIVE;
  if (bits & CL_SCAN_MAIL) o.parse |= CL_SCAN_PARSE_MAIL;
  if (bits & CL_SCAN_OLE2) o.parse |= CL_SCAN_PARSE_OLE2;
  if (bits & CL_SCAN_HTML) o.parse |= CL_SCAN_PARSE_HTML;
  if (bits & CL_SCAN_PE) o.parse |= CL_SCAN_PARSE_PE;
  if (bits & CL_SCAN_ELF) o.parse |= CL_SCAN_PARSE_ELF;
  if (bits & CL_SCAN_PDF) o.parse |= CL_SCAN_PARSE_PDF;
  if (bits & CL_SCAN_ALGORITHMIC) o.general |= CL_SCAN_GENERAL_HEURISTICS;
  if (bits & CL_SCAN_PHISHING_BLOCKSSL) o.heuristic |= CL_SCAN_HEURISTIC_PHISHING_SSL_MISMATCH;
  if (bits & CL_SCAN_PHISHING_BLOCKCLOAK) o.heuristic |= CL_SCAN_HEURISTIC_PHISHING_CLOAK;
  // Whatever the engine leaves unread is reported, never passed as clean; a
  // real signature found in the rest still wins over this alert.
  o.heuristic |= CL_SCAN_HEURISTIC_EXCEEDS_MAX;
  // Only the held descriptor is read: given a name, the library's RAR
  // support would reopen the archive by it, and a DOS path can name another
  // file on the host.
  o.general |= CL_SCAN_GENERAL_UNPRIVILEGED;
  return o;
}

unsigned int library_database_options(unsigned int bits) {
  unsigned int out = bits & (CL_DB_PHISHING | CL_DB_PHISHING_URLS | CL_DB_PUA | CL_DB_CVDNOTMP);
  if ((bits & DB_STDOPT) == DB_STDOPT) out |= CL_DB_STDOPT;
  return out;
}

// Set once per run; built from the option word at the first scan and again
// only when the word changes.
const cl_scan_options& current_scan_options() {
  static unsigned int built_for = ~0u;
  static cl_scan_options options;
  if (built_for != scan_options) {
    options = library_scan_options(scan_options);
    built_for = scan_options;
  }
  return options;
}

// The file size above which the engine reads nothing of a file: ours, as the
// library keeps it.
long long max_file_size = max_scan_bytes;

// The limit a "Heuristics.Limits.Exceeded.*" alert names, in plain words;
// null for every other name.
const char* exceeded_limit(const char* name) {
  static const char prefix[] = "Heuristics.Limits.Exceeded.";
  if (!name || std::strncmp(name, prefix, sizeof prefix - 1) != 0) return nullptr;
  const char* limit = name + sizeof prefix - 1;
  if (std::strcmp(limit, "MaxFileSize") == 0) return "file size limit";
  if (std::strcmp(limit, "MaxScanSize") == 0) return "scan size limit";
  if (std::strcmp(limit, "MaxFiles") == 0 || std::strcmp(limit, "MaxRecursion") == 0) return "archive limits";
  if (std::strcmp(limit, "MaxScanTime") == 0) return "scan time limit";
  if (std::strncmp(limit, "Email", 5) == 0) return "mail limits";
  return "engine limits";
}

// Called by the library when it starts on a file that holds data, before it
// asks its cache, for the file itself and for every file found inside it.
// Nothing else tells a scan from the library's "clean" for a file it never
// read: it answers so when it cannot make the directory of its own that it
// makes for every file under TMPDIR (missing, not writable, full, or gone
// during the run), and writes its complaint only to the log.
cl_error_t note_scan_started(int, const char*, void* context) {
  *static_cast<bool*>(context) = true;
  return CL_CLEAN;
}

// The library reads nothing of a file this small (or empty), whatever its
// TMPDIR, and calls it clean without a callback.
constexpr off_t library_reads_nothing_up_to = 5;

// Whether the library had nothing to read in the file it answered "clean"
// for without a callback: its size as it is now, as the library took it.
bool library_reads_nothing_of(const dos::held_file& file) {
  struct stat now;
  return ::fstat(file.fd(), &now) == 0 && now.st_size <= library_reads_nothing_up_to;
}

// Why the signatures were refused, once a load was.
std::string refusal;

std::string refusal_text(const std::string& directory, const dos::trusted_dir& found) {
  std::string shown = dos::realpath(directory.c_str()).value_or(directory);
  normalize_path(shown);
  std::string buffer;
  std::string text = printable(shown.c_str(), buffer) + std::string(" is not trusted: ");
  std::string what = found.entry.empty() ? "it" : printable(found.entry.c_str(), buffer) + std::string(" in it");
  if (found.verdict == dos::trust::foreign_owner) return text + what + " belongs to another user";
  return text + "anyone may write to " + what;
}

}  // namespace

unsigned int database_options() {
  unsigned int options = option_table[opt_fast_detection].value ? 0 : DB_PHISHING | DB_PHISHING_URLS;
  if (option_table[opt_anti_stealth].value) options |= DB_PUA;
  if (option_table[opt_db_notemp].value) options |= DB_CVDNOTMP;
  return options;
}

std::string database_directory() {
  char directory[512];
  char probed[512];
  auto holds_main = [&]() {
    int n = std::snprintf(probed, sizeof probed, "%s\\main.cvd", directory);
    return n >= 0 && static_cast<size_t>(n) < sizeof probed && dos::access(probed, dos::F_EXISTS) == 0;
  };
  // A candidate that does not fit the buffer is passed over.
  auto try_candidate = [&](const char* format, const char* argument) {
    int n = std::snprintf(directory, sizeof directory, format, argument);
    return n >= 0 && static_cast<size_t>(n) < sizeof directory && holds_main();
  };
  if (const char* dosdir = std::getenv("DOSDIR"))
    if (try_candidate("%s\\lib", dosdir)) return directory;
  static const char* const fixed[] = {"C:\\dos\\lib", "C:\\nmbr\\lib", "\\dos\\lib", "\\nmbr\\lib",
                                      "%s\\..\\lib",  "%s",            "."};
  for (const char* format : fixed)
    if (try_candidate(format, program_dir.c_str())) return directory;
  return ".\\lib";
}

int load_database() {
  if (engine_loaded) return 0;
  unsigned int db_options = database_options();
  if (option_table[opt_anti_stealth].value)
    scan_options |= CL_SCAN_PHISHING_BLOCKSSL | CL_SCAN_PHISHING_BLOCKCLOAK;
  std::string directory = database_directory();

  if (int r = cl_init(CL_INIT_DEFAULT)) return r;
  // An engine left by a failed attempt is released before the next one.
  if (engine) cl_engine_free(engine);
  engine = cl_engine_new();
  if (!engine) return -1;
  cl_engine_set_clcb_pre_cache(engine, note_scan_started);
  // The library's defaults pass over files above 100 MB and stop after 400 MB
  // of one file; the rest would go unread.
  for (cl_engine_field field : {CL_ENGINE_MAX_FILESIZE, CL_ENGINE_MAX_SCANSIZE})
    if (int r = cl_engine_set_num(engine, field, max_scan_bytes)) return r;
  // The library may keep a little less than it was given.
  int error = 0;
  max_file_size = cl_engine_get_num(engine, CL_ENGINE_MAX_FILESIZE, &error);
  if (error) return error;
  dos::trusted_dir signatures = dos::open_trusted_dir(directory.c_str());
  // Missing and unreadable get the library's own answers; a plain file there
  // would load not one signature, so it is no database either.
  switch (signatures.verdict) {
    case dos::trust::ok: break;
    case dos::trust::missing: return CL_ESTAT;
    case dos::trust::unreadable: return CL_EOPEN;
    case dos::trust::foreign_owner:
    case dos::trust::anyone_writes:
      refusal = refusal_text(directory, signatures);
      return database_not_trusted;
  }
  // The library opens what it reads by name: given the held directory's own
  // name, it reads what was judged, whatever is renamed meanwhile.
  std::string held = "/proc/self/fd/" + std::to_string(signatures.fd.get());
  if (int r = cl_load(held.c_str(), engine, &signature_count, library_database_options(db_options)))
    return r;
  if (int r = cl_engine_compile(engine)) return r;
  engine_loaded = 1;
  return 0;
}

int scan_file(const dos::held_file& file, const char* path, const char** name) {
  // Above its size limit the library reads nothing and names no limit; the
  // size the open took tells it first.
  if (file.status().st_size > max_file_size) {
    *name = "file size limit";
    return scan_not_whole;
  }
  cl_scan_options options = current_scan_options();
  // The path names the file in the library's own messages; given, it spares
  // the library from looking the descriptor's name up.
  bool started = false;
  int r = cl_scandesc_callback(file.fd(), path, name, &blocks_scanned, engine, &options, &started);
  // "Clean" from a scan that never started read nothing: the library could
  // not make its temporary directory (nothing else keeps it from starting on
  // a file it could open and measure).
  if (r == CL_CLEAN) return started || library_reads_nothing_of(file) ? CL_CLEAN : CL_ETMPDIR;
  if (r != CL_VIRUS) return r;
  // A "virus" without a name is the library's own size check on a file that
  // grew past the limit since it was opened: nothing was read.
  if (!*name) {
    *name = "file size limit";
    return scan_not_whole;
  }
  if (const char* limit = exceeded_limit(*name)) {
    *name = limit;
    return scan_not_whole;
  }
  return r;
}

const char* error_text(int code) {
  if (code == database_not_trusted) return refusal.c_str();
  return cl_strerror(static_cast<cl_error_t>(code));
}

const char* library_version() { return cl_retver(); }

}  // namespace nimb
