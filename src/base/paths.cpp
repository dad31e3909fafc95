// Ports of Go's filepath.Clean, Join, Abs and Rel for "/" separators, and the
// home-directory and output-line helpers built on them.
#include "base/paths.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace base {
namespace {

// Cleans, joins and compares slash-separated paths as text, finds the working, home and
// configuration directories, and trims white space from text. cleanPath() is the base: joining,
// making absolute and computing relative paths all pass through it, and relPath() relies on its
// normal form to compare element by element. pathWithin() chains these steps by making both paths
// absolute, relating them and checking whether the result climbs out. The file system is consulted
// only to find the working directory, and the user database only when HOME is empty.
std::string getEnv(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

bool sameFile(const char* a, const char* b) {
  struct stat sa {};
  struct stat sb {};
  // Compares device and inode after following symbolic links, so two spellings of one directory
  // match. A failed stat counts as different.
  return stat(a, &sa) == 0 && stat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

Result<std::string> workingDirectory() {
  const std::string pwd = getEnv("PWD");
  // PWD can keep the symbolic links the user came through, which getcwd() resolves. It may also be
  // stale, so it is used only if it is absolute and still names the current directory.
  if (!pwd.empty() && pwd[0] == '/' && sameFile(pwd.c_str(), ".")) return pwd;
  std::vector<char> buf(4096);
  for (;;) {
    if (getcwd(buf.data(), buf.size()) != nullptr) return std::string(buf.data());
    // ERANGE means the buffer was too small, so it doubles from 4096 bytes up to 1 MiB; other
    // errors end the search at once.
    if (errno != ERANGE || buf.size() >= (size_t{1} << 20)) {
      return Error::make(std::string("getwd: ") + std::strerror(errno));
    }
    buf.resize(buf.size() * 2);
  }
}

// Length of a UTF-8 encoded Unicode space at the start of s, or 0.
size_t leadingSpace(std::string_view s) {
  if (s.empty()) return 0;
  const auto b0 = static_cast<unsigned char>(s[0]);
  if (b0 == ' ' || (b0 >= '\t' && b0 <= '\r')) return 1;
  if (s.size() >= 2 && b0 == 0xC2) {
    const auto b1 = static_cast<unsigned char>(s[1]);
    if (b1 == 0x85 || b1 == 0xA0) return 2;  // NEL, NO-BREAK SPACE
  }
  if (s.size() >= 3) {
    const auto b1 = static_cast<unsigned char>(s[1]);
    const auto b2 = static_cast<unsigned char>(s[2]);
    if (b0 == 0xE1 && b1 == 0x9A && b2 == 0x80) return 3;                 // U+1680
    if (b0 == 0xE2 && b1 == 0x80 && (b2 <= 0x8A || b2 == 0xA8 || b2 == 0xA9 || b2 == 0xAF)) {
      return 3;  // U+2000..U+200A, U+2028, U+2029, U+202F
    }
    if (b0 == 0xE2 && b1 == 0x81 && b2 == 0x9F) return 3;  // U+205F
    if (b0 == 0xE3 && b1 == 0x80 && b2 == 0x80) return 3;  // U+3000
  }
  return 0;
}

// Length of a Unicode space at the end of s, or 0.
size_t trailingSpace(std::string_view s) {
  for (size_t len = 1; len <= 3 && len <= s.size(); ++len) {
    const std::string_view tail = s.substr(s.size() - len);
    // The space must fill the whole tail. For "a b" the two-byte tail " b" starts with a space of
    // length 1, not 2, so nothing is trimmed.
    if (leadingSpace(tail) == len) return len;
  }
  return 0;
}

}  // namespace

std::string cleanPath(std::string_view path) {
  if (path.empty()) return ".";
  const bool rooted = path[0] == '/';
  const size_t n = path.size();
  std::string out;
  out.reserve(n);
  size_t r = 0;
  size_t dotdot = 0;  // out[:dotdot] cannot be backtracked
  if (rooted) {
    out.push_back('/');
    r = 1;
    dotdot = 1;
  }
  // Handles one element per round. For "a/../../b" the first ".." removes "a", the second has
  // nothing to remove and is kept, and the result is "../b".
  while (r < n) {
    if (path[r] == '/') {
      ++r;
    } else if (path[r] == '.' && (r + 1 == n || path[r + 1] == '/')) {
      ++r;
    } else if (path[r] == '.' && path[r + 1] == '.' && (r + 2 == n || path[r + 2] == '/')) {
      r += 2;
      // Drops the last element along with its slash, so "/a/b" becomes "/a". The dotdot floor
      // protects the root slash and any leading ".." elements.
      if (out.size() > dotdot) {
        size_t w = out.size() - 1;
        while (w > dotdot && out[w] != '/') --w;
        // With nothing to remove, a relative path keeps the ".." and raises the floor past it,
        // while a rooted path drops it, since "/.." is "/".
        out.resize(w);
      } else if (!rooted) {
        if (!out.empty()) out.push_back('/');
        out += "..";
        dotdot = out.size();
      }
    } else {
      // The root slash already separates the first element, so a rooted path adds one only from
      // the second element on.
      if ((rooted && out.size() != 1) || (!rooted && !out.empty())) out.push_back('/');
      for (; r < n && path[r] != '/'; ++r) out.push_back(path[r]);
    }
  }
  if (out.empty()) return ".";
  return out;
}

std::string joinPath(std::string_view a, std::string_view b) { return joinPath({a, b}); }

std::string joinPath(std::initializer_list<std::string_view> elements) {
  std::string joined;
  bool any = false;
  for (std::string_view e : elements) {
    if (e.empty()) continue;
    // An absolute later element does not replace the earlier ones: "a" and "/b" give "a/b".
    if (any) joined.push_back('/');
    joined.append(e);
    any = true;
  }
  // With no non-empty element the result is empty, not the "." that cleanPath() would return.
  return any ? cleanPath(joined) : std::string();
}

bool isAbsPath(std::string_view path) { return !path.empty() && path[0] == '/'; }

Result<std::string> absPath(std::string_view path) {
  if (isAbsPath(path)) return cleanPath(path);
  auto wd = workingDirectory();
  if (!wd) return wd.error();
  return joinPath(*wd, path);
}

Result<std::string> relPath(std::string_view basePath, std::string_view targetPath) {
  const std::string base0 = cleanPath(basePath);
  const std::string targ = cleanPath(targetPath);
  // Besides giving the answer for equal paths, this ensures that the endless loop below meets a
  // difference and stops.
  if (targ == base0) return std::string(".");
  // "." has no elements to climb out of, so it is treated as an empty base.
  const std::string_view base = base0 == "." ? std::string_view() : std::string_view(base0);
  auto cannot = [&] {
    return Error::make("Rel: can't make " + std::string(targetPath) + " relative to " + std::string(basePath));
  };
  const bool baseSlashed = !base.empty() && base[0] == '/';
  const bool targSlashed = !targ.empty() && targ[0] == '/';
  if (baseSlashed != targSlashed) return cannot();

  // Position base[b0:bi] and targ[t0:ti] at the first differing elements.
  const size_t bl = base.size();
  const size_t tl = targ.size();
  size_t b0 = 0, bi = 0, t0 = 0, ti = 0;
  for (;;) {
    while (bi < bl && base[bi] != '/') ++bi;
    while (ti < tl && targ[ti] != '/') ++ti;
    if (targ.compare(t0, ti - t0, base.substr(b0, bi - b0)) != 0) break;
    if (bi < bl) ++bi;
    if (ti < tl) ++ti;
    b0 = bi;
    t0 = ti;
  }
  // A ".." left in the base stands for a directory whose name is unknown, so there is no way to
  // write the path back down into it.
  if (base.substr(b0, bi - b0) == "..") return cannot();
  if (b0 != bl) {
    // Base elements left: climb out of each before going down.
    std::string out = "..";
    // The first remaining element gave the initial "..", and each slash marks one more. From
    // "/a/b/c" to "/a" the rest is "b/c", which gives "../..".
    for (size_t i = b0; i < bl; ++i) {
      if (base[i] == '/') out += "/..";
    }
    if (t0 != tl) out.append("/").append(targ, t0, std::string::npos);
    return out;
  }
  // The base is used up, so what remains of the target is the answer: "/a" to "/a/b" gives "b".
  return targ.substr(t0);
}

std::string homeDir() {
  std::string home = getEnv("HOME");
  if (!home.empty()) return home;
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf() returns -1 when the system sets no limit, hence the fallback size.
  std::vector<char> buf(size > 0 ? static_cast<size_t>(size) : 16384);
  struct passwd pw {};
  struct passwd* result = nullptr;
  while (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &result) == ERANGE && buf.size() < (size_t{1} << 20)) {
    buf.resize(buf.size() * 2);
  }
  // A user without an entry leaves result null even when the call itself succeeds, and the home
  // directory is then empty.
  if (result == nullptr || result->pw_dir == nullptr) return {};
  // pw_dir points into buf, so the text must be copied before the buffer goes away.
  return std::string(result->pw_dir);
}

Result<std::string> userConfigDir() {
  std::string dir = getEnv("XDG_CONFIG_HOME");
  if (dir.empty()) {
    // Reads HOME directly and not through homeDir(), so the user database is no fallback here.
    dir = getEnv("HOME");
    if (dir.empty()) return Error::make("neither $XDG_CONFIG_HOME nor $HOME are defined");
    return dir + "/.config";
  }
  if (!isAbsPath(dir)) return Error::make("path in $XDG_CONFIG_HOME is relative");
  return dir;
}

std::string trimSpace(std::string_view text) {
  while (size_t n = leadingSpace(text)) text.remove_prefix(n);
  while (size_t n = trailingSpace(text)) text.remove_suffix(n);
  return std::string(text);
}

std::string expandHome(std::string_view path) {
  const std::string trimmed = trimSpace(path);
  if (trimmed == "~") return homeDir();
  // Only a bare "~" or one followed by a slash or backslash is expanded; "~name" falls through as
  // an ordinary path. Backslashes are converted only in the expanded form.
  if (trimmed.size() >= 2 && trimmed[0] == '~' && (trimmed[1] == '/' || trimmed[1] == '\\')) {
    std::string rest = trimmed.substr(2);
    for (char& c : rest) {
      if (c == '\\') c = '/';
    }
    return joinPath(homeDir(), rest);
  }
  return cleanPath(trimmed);
}

std::string baseName(std::string_view path) {
  if (path.empty()) return ".";
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  // Trailing slashes are gone by now except for a lone root, so "/a/b//" gives "b" and "///" gives
  // "/".
  if (path == "/") return "/";
  const std::size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string dirName(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  // The slash is kept so that "/a" gives "/" and not an empty text; cleanPath() removes it
  // elsewhere. A trailing slash ends the directory part, so "a/b/" gives "a/b".
  return cleanPath(path.substr(0, slash + 1));
}

bool pathWithin(std::string_view base, std::string_view target) {
  auto absBase = absPath(base);
  auto absTarget = absPath(target);
  if (!absBase || !absTarget) return false;
  auto rel = relPath(*absBase, *absTarget);
  if (!rel) return false;
  // Equal paths relate as "." and so count as within.
  return !relativePathLeavesBase(*rel);
}

bool relativePathLeavesBase(std::string_view relative) {
  // Checks for the slash as well, because an ordinary name such as "..cache" also starts with two
  // dots.
  return relative == ".." || relative.starts_with("../");
}

std::string firstOutputLine(std::string_view text) {
  const std::string trimmed = trimSpace(text);
  std::string_view rest = trimmed;
  while (!rest.empty()) {
    const size_t nl = rest.find('\n');
    // Trimming also removes the carriage return of a CRLF ending: "\n v1 \r\nmore" gives "v1".
    // Blank text gives an empty result.
    std::string line = trimSpace(rest.substr(0, nl));
    if (!line.empty()) return line;
    if (nl == std::string_view::npos) break;
    rest.remove_prefix(nl + 1);
  }
  return {};
}

}  // namespace base
