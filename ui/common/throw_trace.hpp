#pragma once
// The call stack of the latest throw on the current thread, so that an error
// caught far from where it was raised can still be logged with its origin.

namespace ombrix {

// Copies up to `max` return addresses of the latest throw on this thread,
// innermost first; returns how many. 0 where the platform cannot tell.
int last_throw_frames(void** out, int max);

}  // namespace ombrix
