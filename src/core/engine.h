#pragma once
// The scanning engine: database search, load and compile, and the one way
// every file is scanned.

#include <string>

struct cl_engine;

namespace dos {
class held_file;
}

namespace nimb {

/// The compiled engine once loaded; lives until the process ends.
extern cl_engine* engine;
/// 1 once a load has been compiled.
extern int engine_loaded;
/// The library's count of loaded signatures.
extern unsigned int signature_count;
/// Scan-option bits of every scan, in the library's classic bit names.
extern unsigned int scan_options;
/// Data read by the scans, in 4096-byte units.
extern unsigned long blocks_scanned;

// Classic scan-option bits.
constexpr unsigned int CL_SCAN_ARCHIVE = 0x1;
constexpr unsigned int CL_SCAN_MAIL = 0x2;
constexpr unsigned int CL_SCAN_OLE2 = 0x4;
constexpr unsigned int CL_SCAN_HTML = 0x10;
constexpr unsigned int CL_SCAN_PE = 0x20;
constexpr unsigned int CL_SCAN_ALGORITHMIC = 0x200;
constexpr unsigned int CL_SCAN_PHISHING_BLOCKSSL = 0x800;
constexpr unsigned int CL_SCAN_PHISHING_BLOCKCLOAK = 0x1000;
constexpr unsigned int CL_SCAN_ELF = 0x2000;
constexpr unsigned int CL_SCAN_PDF = 0x4000;
constexpr unsigned int CL_SCAN_STDOPT = 0x6237;

// Classic database-option bits.
constexpr unsigned int DB_PHISHING = 0x2;
constexpr unsigned int DB_PHISHING_URLS = 0x8;
constexpr unsigned int DB_PUA = 0x10;
constexpr unsigned int DB_CVDNOTMP = 0x20;
constexpr unsigned int DB_STDOPT = DB_PHISHING | DB_PHISHING_URLS;

/// The database options that the current option values ask for.
unsigned int database_options();

/// The directory that holds "main.cvd": the first of the nine candidates, else
/// ".\lib".
std::string database_directory();

/// Result of a load that refused the signatures: another user could have
/// written them (error_text says where and why).
constexpr int database_not_trusted = -2;

/// 0 when the engine is ready (now or earlier); -1 when the library made no
/// engine; database_not_trusted when the directory, or a file in it, belongs
/// to a user other than the one running and root, or anyone may write it;
/// else the library's result code of the step that failed.
int load_database();

/// The engine's limits on one file's size and on the data scanned from one
/// file: the library's own maximum, 2 GiB less one byte.
constexpr long long max_scan_bytes = 0x7fffffffLL;

/// Result of a file that the engine could not scan whole (too big, or an
/// archive past the engine's limits): no verdict, neither clean nor infected.
constexpr int scan_not_whole = 100;

/// Scans one held file, just opened, with `engine` and `scan_options`: 0 clean;
/// 1 infected with `name` set to the library's virus name; scan_not_whole
/// with `name` set to the limit it went past, in plain words ("file size
/// limit"); else the library's result code. A file that holds data and that
/// the library never started on is not clean: CL_ETMPDIR ("Can't create
/// temporary directory"), since the library answers "clean" without reading
/// it when it cannot make its directory for the file under TMPDIR. `path`
/// (the DOS path) names it in the library's messages.
int scan_file(const dos::held_file& file, const char* path, const char** name);

/// The library's text for a result code ("Unknown error code" outside its
/// table); for database_not_trusted, the directory and the reason.
const char* error_text(int code);

/// The library's version.
const char* library_version();

}  // namespace nimb
