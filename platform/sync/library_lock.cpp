#include "library_lock.h"

namespace tarn::platform {

// Made at the first call (thread-safe), so no static initialisation order matters; not every
// thread library can construct a mutex at compile time.
std::mutex& library_lock() {
  static std::mutex lock;
  return lock;
}

}  // namespace tarn::platform
