#pragma once
// Handing freed heap memory back to the operating system.

namespace ombrix::platform {

// Returns the free pages of the heap to the system, so memory a closed
// panel freed stops counting against the program. Cheap enough to call after
// each panel switch; does nothing where the C library cannot.
void release_free_memory();

}  // namespace ombrix::platform
