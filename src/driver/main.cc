// lev2bmp: converts one level of a 16-colour EGA tile game into a 4-bit
// Windows bitmap. main prepares the process and hands the command line to
// the program.
#include <string>

#include "console/console.h"
#include "driver/program.h"
#include "platform/process.h"

int main(int argc, char** argv) {
  lev2bmp::PrepareProcess(lev2bmp::EndLineOnInterrupt);
  const std::string commandLineText = lev2bmp::CommandLineText(argc, argv);
  lev2bmp::Console console = lev2bmp::StandardConsole();
  return lev2bmp::RunProgram(console, commandLineText);
}
