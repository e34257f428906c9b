#include "base/run_failure.h"

#include <cstring>

namespace lev2bmp {

void Fail(std::string message) { throw RunError{std::move(message)}; }

void FailSystem(const std::string& what, const std::string& name,
                int errorNumber) {
  Fail(what + " " + name + ": " + std::strerror(errorNumber));
}

}  // namespace lev2bmp
