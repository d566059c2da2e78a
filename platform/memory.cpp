/*
 * Asks the C library to hand free heap back, with malloc_trim on glibc and _heapmin on Windows,
 * and compiles to nothing elsewhere.
 */
#include "platform/memory.hpp"

#if defined(__GLIBC__)
#include <malloc.h>
#elif defined(_WIN32)
#include <malloc.h>
#endif

namespace ombrix::platform {

void release_free_memory() {
#if defined(__GLIBC__)
  malloc_trim(0);
#elif defined(_WIN32)
  _heapmin();
#endif
}

}  // namespace ombrix::platform
