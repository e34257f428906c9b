/*
 * Copies each argument after argv[0] unchanged; an argc of 0 gives an empty list.
 */
#include "platform/command_arguments.h"

namespace lev2bmp {

std::vector<std::string> CommandArguments(int argc, char** argv) {
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
  return arguments;
}

}  // namespace lev2bmp
