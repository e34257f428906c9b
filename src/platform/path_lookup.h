// Finding files whatever the letter case of their names. Level names are
// upper-cased, but on a case-sensitive file system the game's files may be in
// lower or mixed case; these lookups match each path component without regard
// to ASCII case.
#pragma once

#include <string>

namespace lev2bmp {

/// An existing path that matches path without regard to ASCII case: path
/// itself when it exists; otherwise each component is matched against its
/// directory's entries, an exact match first, else the first case variant in
/// byte order. Returns path unchanged when no such file exists. Throws
/// RunError naming the directory when one that exists cannot be listed.
std::string ResolveCase(const std::string& path);

/// Where a file that is about to be written should go: its directory resolved
/// as ResolveCase does, then an existing case variant of its name, or the name
/// as given when there is none. Throws RunError as ResolveCase does.
std::string ResolveOutputCase(const std::string& path);

}  // namespace lev2bmp
