/*
 * Raises failures as exceptions and turns a caught one back into a message and a flag, true only
 * for RunStop.
 */
#include "base/run_failure.h"

#include <cstring>
#include <exception>
#include <new>

namespace lev2bmp {

RunEnding CurrentRunEnding() {
  try {
    // Rethrows the exception being handled, so call this only inside a catch block; otherwise
    // std::terminate runs.
    throw;
  } catch (const RunStop& stop) {
    return RunEnding{true, stop.message};
  } catch (const RunError& error) {
    return RunEnding{false, error.message};
  } catch (const std::bad_alloc&) {
    return RunEnding{false, "out of memory"};
  } catch (const std::exception& error) {
    return RunEnding{false, error.what()};
  }
}

void Fail(std::string message) { throw RunError{std::move(message)}; }

void FailSystem(const std::string& what, const std::string& name, int errorNumber) {
  Fail(what + " " + name + ": " + std::strerror(errorNumber));
}

}  // namespace lev2bmp
