// Telling files apart by identity rather than by name: two names, a link and
// its target, or an open file and a name lead to one file exactly when their
// identities agree. Pure; each system's file layer fills the identities.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace lev2bmp {

/// Which file a name or an open file leads to: a device (volume) and a file
/// number on it.
struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  bool exists = false;
};

inline bool SameFile(const FileIdentity& a, const FileIdentity& b) {
  return a.exists && b.exists && a.device == b.device && a.inode == b.inode;
}

/// A file that an output of the run must never be, and how messages call it
/// ("the level file", "the graphics file EGAHEAD.XYZ").
struct KnownFile {
  FileIdentity identity;
  std::string role;
  /// The name the run opens it by, for an input that is opened by name after
  /// the work file is in place; empty for any other.
  std::string path = {};
};

/// Throws RunError "refusing to write <output>: it is <role>" when identity is
/// one of known; does nothing otherwise.
void RefuseIfKnown(const std::string& output, const FileIdentity& identity,
                   std::span<const KnownFile> known);

}  // namespace lev2bmp
