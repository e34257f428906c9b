// lev2bmp-diff: compares two levels of a 16-colour EGA tile game cell by
// cell. main prepares the process and hands the arguments to the program.
#include <string>
#include <vector>

#include "console/console.h"
#include "driver/diff_program.h"
#include "platform/command_arguments.h"
#include "platform/process.h"

int main(int argc, char** argv) {
  lev2bmp::PrepareProcess(lev2bmp::EndLineOnInterrupt);
  const std::vector<std::string> arguments = lev2bmp::CommandArguments(argc, argv);
  lev2bmp::Console console = lev2bmp::StandardConsole("lev2bmp-diff");
  return lev2bmp::RunDiffProgram(console, arguments);
}
