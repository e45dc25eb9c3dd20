#include "test_world.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

namespace test {

world::world() {
  char templ[] = "/tmp/nimb-test-XXXXXX";
  if (!::mkdtemp(templ)) throw std::runtime_error("mkdtemp");
  root = templ;
  fs::permissions(root, fs::perms::all);  // runs as nobody must reach it
}

world::~world() {
  std::error_code ec;
  // Make everything removable again, then remove it.
  for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, ec);
       it != fs::recursive_directory_iterator(); it.increment(ec))
    if (it->is_directory(ec) && !it->is_symlink(ec)) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(root, ec);
}

fs::path world::drive(char letter, const std::string& type) {
  auto it = drives_.find(letter);
  if (it != drives_.end()) return it->second.first;
  fs::path dir = root / std::string(1, static_cast<char>(letter - 'A' + 'a'));
  fs::create_directories(dir);
  fs::permissions(dir, fs::perms::all);
  drives_[letter] = {dir, type};
  return dir;
}

fs::path world::file(char letter, const std::string& relative, const std::string& content) {
  fs::path path = drive(letter) / relative;
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
  return path;
}

fs::path world::install(const std::string& relative) {
  program = drive('C') / relative;
  fs::create_directories(program.parent_path());
  fs::copy_file(NIMB_BINARY, program, fs::copy_options::overwrite_existing);
  return program;
}

void world::signatures(const fs::path& dir) {
  fs::create_directories(dir);
  // MD5 and size of clamav-testfiles' clam.exe, the program that every file of
  // that corpus carries.
  std::ofstream(dir / "nimbtest.hdb") << "aa15bcf478d165efd2065190eb473bcb:544:NIMB.Test.ClamExe\n";
  std::string hex;
  for (unsigned char c : eicar()) {
    static const char digits[] = "0123456789abcdef";
    hex += digits[c >> 4];
    hex += digits[c & 15];
  }
  std::ofstream(dir / "nimbtest.ndb") << "NIMB.Test.Eicar:0:*:" << hex << "\n";
}

std::string world::drives_spec() const {
  std::string spec;
  for (const auto& [letter, d] : drives_) {
    if (!spec.empty()) spec += ';';
    spec += std::string(1, letter) + "=" + d.first.string() + "," + d.second;
  }
  return spec;
}

run_result world::run(const std::vector<std::string>& args, const fs::path& cwd,
                      const std::vector<std::string>& env, bool as_user) const {
  std::string out_path = (root / ".stdout").string();
  pid_t pid = ::fork();
  if (pid == 0) {
    int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(out, 1);
    int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::setsid();  // no controlling terminal: the bell has nowhere to go
    ::setenv("NIMB_DRIVES", drives_spec().c_str(), 1);
    ::unsetenv("DOSDIR");
    ::setenv("TZ", "UTC", 1);
    for (const auto& e : env) {
      auto eq = e.find('=');
      if (eq == std::string::npos)
        ::unsetenv(e.c_str());
      else
        ::setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
    }
    std::string dir = cwd.empty() ? drives_.at('C').first.string() : cwd.string();
    if (::chdir(dir.c_str()) != 0) ::_exit(127);
    if (as_user) {
      const passwd* nobody = ::getpwnam("nobody");
      if (!nobody || ::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0) ::_exit(126);
    }
    std::vector<char*> argv;
    std::string name = program.string();
    argv.push_back(name.data());
    std::vector<std::string> copy = args;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(name.c_str(), argv.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  run_result r;
  r.out = read_file(out_path);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
  return r;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string eicar() {
  return std::string("X5O!P%@AP[4\\PZX54(P^)7CC)7}$") + "EICAR-STANDARD-ANTIVIRUS-TEST-FILE!$H+H*";
}

std::vector<std::string> listing_order(const fs::path& dir) {
  std::vector<std::string> names;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (const dirent* e = ::readdir(d))
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
    ::closedir(d);
  }
  return names;
}

}  // namespace test
