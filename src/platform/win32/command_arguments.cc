#include "platform/command_arguments.h"

#include <windows.h>

#include <shellapi.h>

#include "platform/win32/wide_text.h"

namespace lev2bmp {

std::vector<std::string> CommandArguments(int argc, char** argv) {
  std::vector<std::string> result;
  int count = 0;
  LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  if (arguments == nullptr) {
    // Out of memory this early: the runtime's narrow arguments are the next best.
    for (int i = 1; i < argc; ++i) result.emplace_back(argv[i]);
    return result;
  }
  for (int i = 1; i < count; ++i) result.push_back(Utf8Text(arguments[i]));
  LocalFree(arguments);
  return result;
}

}  // namespace lev2bmp
