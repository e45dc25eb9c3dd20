#include "runtime/host_mounts.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <fstream>
#include <map>
#include <sstream>
#include <utility>

#include <sys/sysmacros.h>

namespace dos {

namespace {

// The table writes blanks, tabs, newlines and backslashes in names as \ooo.
std::string unescape(std::string_view field) {
  std::string out;
  for (size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size() &&
        std::isdigit(static_cast<unsigned char>(field[i + 1])) &&
        std::isdigit(static_cast<unsigned char>(field[i + 2])) &&
        std::isdigit(static_cast<unsigned char>(field[i + 3]))) {
      out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
      i += 3;
    } else {
      out += field[i];
    }
  }
  return out;
}

template <class Number>
bool read_number(std::string_view text, Number& out) {
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
  return error == std::errc() && end == text.data() + text.size();
}

// The directory a path lies in: "/a" for "/a/b", "/" for "/a"; "" for "/".
std::string_view directory_above(std::string_view path) {
  size_t slash = path.rfind('/');
  if (path.size() <= 1 || slash == std::string_view::npos) return {};
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

std::vector<host_mount> parse_mountinfo(std::string_view text) {
  // Each line: id parent major:minor root point options [optional...] - type source options
  std::vector<host_mount> mounts;
  std::vector<std::string_view> f;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    // One blank parts two fields: an empty source stays a field of its own.
    f.clear();
    for (size_t at = 0;;) {
      size_t blank = line.find(' ', at);
      f.push_back(line.substr(at, blank - at));
      if (blank == std::string_view::npos) break;
      at = blank + 1;
    }
    if (f.size() < 9) continue;
    auto dash = std::find(f.begin() + 6, f.end(), "-");
    if (f.end() - dash < 3) continue;
    host_mount m;
    size_t colon = f[2].find(':');
    unsigned major_number = 0, minor_number = 0;
    if (!read_number(f[0], m.id) || !read_number(f[1], m.parent) || colon == std::string_view::npos ||
        !read_number(f[2].substr(0, colon), major_number) || !read_number(f[2].substr(colon + 1), minor_number))
      continue;
    m.dev = makedev(major_number, minor_number);
    m.root = unescape(f[3]);
    m.point = unescape(f[4]);
    m.type = unescape(dash[1]);
    m.source = unescape(dash[2]);
    if (f.end() - dash > 3) m.options = unescape(dash[3]);
    mounts.push_back(std::move(m));
  }
  return mounts;
}

std::string read_mountinfo() {
  std::ifstream in("/proc/self/mountinfo");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<host_mount> visible_mounts(std::vector<host_mount> mounts) {
  // Which mount lies where: on which mount, at which point. Of two at one
  // place the later lies on top (older kernels made such twins).
  std::map<std::pair<unsigned long, std::string_view>, size_t> lying_at;
  std::map<unsigned long, size_t> by_id;
  for (size_t i = 0; i < mounts.size(); ++i) {
    lying_at[{mounts[i].parent, mounts[i].point}] = i;
    by_id.emplace(mounts[i].id, i);
  }
  auto lies_at = [&](unsigned long below, std::string_view point) {
    return lying_at.find({below, point}) != lying_at.end();
  };
  // A path to a mount's point is led elsewhere, on the mount below it, by a
  // later twin or by a mount on a directory above the point.
  auto cut_off = [&](size_t i) {
    const host_mount& m = mounts[i];
    if (lying_at.find({m.parent, m.point})->second != i) return true;
    for (auto above = directory_above(m.point); !above.empty(); above = directory_above(above))
      if (lies_at(m.parent, above)) return true;
    return false;
  };

  // A path to a point reaches a mount when it leads to it, or to a mount
  // lying on it there; the mount is seen when nothing lies on it. The mount
  // below a mount at this process's root (a chroot) is not in the table.
  struct place {
    bool known = false, reached = false, seen = false;
  };
  std::vector<place> state(mounts.size());
  std::vector<size_t> chain;
  for (size_t i = 0; i < mounts.size(); ++i) {
    chain.clear();
    for (size_t at = i; !state[at].known;) {
      // Mounts that lie on each other in a ring are none of them reached.
      if (std::find(chain.begin(), chain.end(), at) != chain.end()) break;
      chain.push_back(at);
      auto below = by_id.find(mounts[at].parent);
      if (below == by_id.end() || below->second == at) break;
      at = below->second;
    }
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
      const host_mount& m = mounts[*it];
      auto below = by_id.find(m.parent);
      bool way_in = below == by_id.end() || below->second == *it ? true
                    : mounts[below->second].point == m.point  ? state[below->second].reached
                                                              : state[below->second].seen;
      place& p = state[*it];
      p.known = true;
      p.reached = way_in && !cut_off(*it);
      p.seen = p.reached && !(m.id != m.parent && lies_at(m.id, m.point));
    }
  }

  std::vector<host_mount> out;
  for (size_t i = 0; i < mounts.size(); ++i)
    if (state[i].seen) out.push_back(std::move(mounts[i]));
  return out;
}

}  // namespace dos
