#include "ui/common/throw_trace.hpp"

#include <algorithm>

#if defined(__GLIBC__)
#include <dlfcn.h>
#include <execinfo.h>

#include <cstdlib>

namespace {
constexpr int kMaxFrames = 48;
thread_local void* t_frames[kMaxFrames];
thread_local int t_count = 0;

// The first backtrace() loads the unwinder; do it at start-up rather than
// inside some throw.
[[maybe_unused]] const int g_warm_up = [] {
  void* frame[1];
  return backtrace(frame, 1);
}();
}  // namespace

// Every `throw` of the program and of the libraries it loads passes through
// the runtime's __cxa_throw; this one records the thrower's stack first and
// then hands over. Declared as the compiler itself declares it.
extern "C" void __cxa_throw(void* obj, void* tinfo, void (*dest)(void*)) {
  using Real = void (*)(void*, void*, void (*)(void*));
  static Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "__cxa_throw"));
  t_count = backtrace(t_frames, kMaxFrames);
  real(obj, tinfo, dest);
  std::abort();  // the runtime's __cxa_throw never returns
}

namespace ombrix {
int last_throw_frames(void** out, int max) {
  int n = std::min(max, t_count);
  std::copy(t_frames, t_frames + n, out);
  return n;
}
}  // namespace ombrix

#else

namespace ombrix {
int last_throw_frames(void**, int) { return 0; }
}  // namespace ombrix

#endif
