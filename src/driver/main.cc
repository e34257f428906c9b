// lev2bmp: converts one level of a 16-colour EGA tile game into a 4-bit
// Windows bitmap. main turns the run's ways of ending into console output and
// an exit status.
#include <csignal>
#include <exception>
#include <new>
#include <string>

#include "driver/conversion_run.h"
#include "platform/console.h"
#include "platform/run_failure.h"

int main(int argc, char** argv) {
  // A file-size limit or a closed pipe should be an ordinary error, not a kill.
  std::signal(SIGXFSZ, SIG_IGN);
  std::signal(SIGPIPE, SIG_IGN);

  std::string commandLineText;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) commandLineText.push_back(' ');
    commandLineText.append(argv[i]);
  }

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
