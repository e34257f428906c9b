/*
 * Finds the spelling on disk of a path whose letters may differ in case from the stored names. A
 * path that is empty or exists as given comes back unchanged; otherwise it is split at its slashes
 * and matched from the left, each component looked up in the directory resolved so far. An input
 * needs a match for every component, while an output's last one may be new.
 */
#include "platform/path_lookup.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <optional>
#include <vector>

#include "base/run_failure.h"

namespace lev2bmp {
namespace {

// A link whose target is gone still counts as existing, since lstat looks at the link itself.
bool Exists(const std::string& path) {
  struct stat status;
  return lstat(path.c_str(), &status) == 0;
}

std::string Join(const std::string& directory, const std::string& name) {
  if (directory.empty()) return name;
  if (directory == "/") return "/" + name;
  return directory + "/" + name;
}

// Folds ASCII letters only, whatever the locale: the bytes of an accented UTF-8 letter must match
// exactly.
char FoldCase(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

bool EqualIgnoringCase(const std::string& a, const char* b) {
  size_t i = 0;
  for (; i < a.size(); ++i) {
    if (b[i] == '\0' || FoldCase(a[i]) != FoldCase(b[i])) return false;
  }
  return b[i] == '\0';
}

// The entry of directory that matches name: exactly when it exists, else the
// first case variant in byte order.
std::optional<std::string> MatchEntry(const std::string& directory, const std::string& name) {
  if (Exists(Join(directory, name))) return name;
  const std::string listed = directory.empty() ? "." : directory;
  DIR* dir = opendir(listed.c_str());
  if (dir == nullptr) {
    // No such directory holds no such file; any other failure is reported as
    // it is, rather than as a file that does not exist.
    if (errno == ENOENT || errno == ENOTDIR || errno == ENAMETOOLONG) return std::nullopt;
    FailSystem("cannot read", listed, errno);
  }
  std::optional<std::string> best;
  for (;;) {
    // readdir returns null both at the end and on failure; only errno, cleared before each call,
    // tells them apart.
    errno = 0;
    struct dirent* entry = readdir(dir);
    if (entry == nullptr) break;
    if (!EqualIgnoringCase(name, entry->d_name)) continue;
    // std::string compares its characters as unsigned bytes.
    if (!best || std::string(entry->d_name) < *best) best = entry->d_name;
  }
  int error = errno;
  closedir(dir);
  if (error != 0) FailSystem("cannot read", listed, error);
  return best;
}

struct SplitPath {
  bool absolute = false;
  std::vector<std::string> components;
};

SplitPath Split(const std::string& path) {
  SplitPath split;
  split.absolute = !path.empty() && path[0] == '/';
  size_t start = 0;
  // Empty pieces are dropped: "/a//b" gives "a" and "b", and the leading slash survives only in
  // absolute.
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    if (end > start) split.components.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return split;
}

// Resolves the components in turn; nullopt when one of them has no match.
std::optional<std::string> ResolveComponents(const SplitPath& split, size_t count) {
  std::string resolved = split.absolute ? "/" : "";
  for (size_t i = 0; i < count; ++i) {
    const std::string& component = split.components[i];
    // Kept as written, not collapsed: after a link to a directory, ".." means the parent of the
    // link's target.
    if (component == "." || component == "..") {
      resolved = Join(resolved, component);
      continue;
    }
    std::optional<std::string> match = MatchEntry(resolved, component);
    if (!match) return std::nullopt;
    resolved = Join(resolved, *match);
  }
  return resolved;
}

}  // namespace

std::string ResolveCase(const std::string& path) {
  if (path.empty() || Exists(path)) return path;
  SplitPath split = Split(path);
  std::optional<std::string> resolved = ResolveComponents(split, split.components.size());
  return resolved ? *resolved : path;
}

std::string ResolveOutputCase(const std::string& path) {
  if (path.empty() || Exists(path)) return path;
  SplitPath split = Split(path);
  if (split.components.empty()) return path;
  // For a bare "out.bmp" this is 0, so the directory resolves to an empty string, which is
  // searched as "." and adds no prefix.
  size_t last = split.components.size() - 1;
  std::optional<std::string> directory = ResolveComponents(split, last);
  if (!directory) return path;
  const std::string& name = split.components[last];
  std::optional<std::string> match = MatchEntry(*directory, name);
  return Join(*directory, match ? *match : name);
}

}  // namespace lev2bmp
