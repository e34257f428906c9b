// The command line as separate arguments, for a program whose arguments are
// options and file names rather than one level name.
#pragma once

#include <string>
#include <vector>

namespace lev2bmp {

/// The arguments after the program's name, each as UTF-8 where the system
/// gives them in another form (Windows: from its UTF-16 command line).
std::vector<std::string> CommandArguments(int argc, char** argv);

}  // namespace lev2bmp
