#pragma once

// Touching a file's mapped pages safely: another program may shorten the
// file while it is mapped, and a mapped page beyond its end then faults
// (SIGBUS) when touched. A guarded run turns that fault into a false
// return instead of the end of the process; a SIGBUS anywhere else is
// handled as the program had it.

#include <cstddef>

namespace vabix::platform {

// Runs `run(arg)`; false when it touched a mapped page gone from its file,
// where it is then stopped, so it may only copy or set plain values (never
// allocate, lock or own anything).
bool RunGuarded(void (*run)(void*), void* arg);

// memcpy(to, from, len), guarded; false when a mapped page of either side
// is gone (some bytes may have been copied).
bool CopyGuarded(void* to, const void* from, size_t len);

}  // namespace vabix::platform
