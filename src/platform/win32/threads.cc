#include "platform/threads.h"

namespace lev2bmp {

// Left to the system: the wait this spares was seen on Linux.
void KeepOffStartersCore(std::thread& thread) { static_cast<void>(thread); }

}  // namespace lev2bmp
