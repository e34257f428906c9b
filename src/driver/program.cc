#include "driver/program.h"

#include <exception>
#include <new>

#include "driver/conversion_run.h"
#include "platform/run_failure.h"

namespace lev2bmp {

int RunProgram(Console& console, std::string_view commandLineText) {
  try {
    ConversionRun(console, commandLineText);
    Flush(console);
    return 0;
  } catch (const RunStop& stop) {
    Print(console, stop.message);
    LineEnd(console);
    Print(console, "? ");
    ReadLine(console);
    Flush(console);
    return 1;
  } catch (const RunError& error) {
    ReportError(console, error.message);
  } catch (const std::bad_alloc&) {
    ReportError(console, "out of memory");
  } catch (const std::exception& error) {
    ReportError(console, error.what());
  }
  return 1;
}

}  // namespace lev2bmp
