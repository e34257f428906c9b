// lev2bmp: converts one level of a 16-colour EGA tile game into a 4-bit
// Windows bitmap. main turns the run's ways of ending into console output and
// an exit status.
#include <exception>
#include <new>
#include <string>

#include "driver/conversion_run.h"
#include "platform/console.h"
#include "platform/process.h"
#include "platform/run_failure.h"

int main(int argc, char** argv) {
  lev2bmp::PrepareProcess();
  const std::string commandLineText = lev2bmp::CommandLineText(argc, argv);

  lev2bmp::Console console = lev2bmp::StandardConsole();
  try {
    lev2bmp::ConversionRun(console, commandLineText);
    lev2bmp::Flush(console);
    return 0;
  } catch (const lev2bmp::RunStop& stop) {
    lev2bmp::Print(console, stop.message);
    lev2bmp::LineEnd(console);
    lev2bmp::Print(console, "? ");
    lev2bmp::ReadLine(console);
    lev2bmp::Flush(console);
    return 1;
  } catch (const lev2bmp::RunError& error) {
    lev2bmp::ReportError(console, error.message);
  } catch (const std::bad_alloc&) {
    lev2bmp::ReportError(console, "out of memory");
  } catch (const std::exception& error) {
    lev2bmp::ReportError(console, error.what());
  }
  return 1;
}
