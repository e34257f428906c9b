// The part of the test support that each system gives in its own way, for
// the shared part: how the standard library's streams name a path, and the
// walk of a directory's files.
#pragma once

#include <filesystem>
#include <map>
#include <string>

#include "test_support.h"

namespace lev2bmp::testing::native {

/// The path as the standard library's file streams take it (UTF-16 on Windows).
std::filesystem::path StreamPath(const std::string& path);

/// Adds every regular file below root/relative to files, named relative to
/// root; a link or a device is listed as "<name> (not a regular file)".
void SnapshotInto(const std::string& root, const std::string& relative,
                  std::map<std::string, Bytes>& files);

/// All of the file at path as text; empty when it cannot be read.
std::string ReadAll(const std::string& path);

}  // namespace lev2bmp::testing::native
