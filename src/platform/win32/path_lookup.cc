#include "platform/path_lookup.h"

// Windows file systems match names without regard to case themselves, and an
// existing file keeps its own name when it is opened or overwritten under
// another case: a name as given already reaches the file any case variant of
// it would, so there is nothing to look up.
namespace lev2bmp {

std::string ResolveCase(const std::string& path) { return path; }

std::string ResolveOutputCase(const std::string& path) { return path; }

}  // namespace lev2bmp
