// What the program needs of its process before a run begins: signals that
// should be ordinary errors, and the command line as one text.
#pragma once

#include <string>

namespace lev2bmp {

/// Opens the null device on standard streams that are closed, so that no file
/// of the run can take their place, and makes a file-size limit and a closed
/// pipe ordinary write errors instead of signals that kill the process.
void PrepareProcess();

/// The text after the program's name: the arguments joined by single blanks.
std::string CommandLineText(int argc, char** argv);

}  // namespace lev2bmp
