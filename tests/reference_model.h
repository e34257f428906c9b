// A second, deliberately plain implementation of the conversion for the
// end-to-end tests: it holds the whole map and picture in memory and works
// pixel by pixel, so that it shares no code and no shortcuts with lev2bmp.
// It covers complete runs and both stops, with output off a terminal.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "test_support.h"

namespace lev2bmp::testing {

struct ModelRun {
  std::string commandLine;             // the arguments joined by blanks
  std::string typedLine;               // what the user types at a prompt
  std::map<std::string, Bytes> files;  // the directory before the run, exact names
};

struct ModelResult {
  std::string out;
  std::string err;  // a stop's message, repeated there as it is off a terminal; the
                    // note of a map with no cells
  int exitStatus = 0;
  std::map<std::string, Bytes> files;  // the directory after the run
};

ModelResult RunModel(const ModelRun& run);

}  // namespace lev2bmp::testing
