#pragma once

#include <cstdio>
#include <cstdlib>

#include "base/status.h"

// A benchmark that went on after a failed step would time work not done: it
// stops at once, naming the step (and the reason a Status gives).
namespace vabix {

inline void Check(const Status& status, const char* what) {
  if (status.ok()) return;
  std::fprintf(stderr, "%s: %s\n", what, status.ToString().c_str());
  std::exit(1);
}

inline void Check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "%s failed\n", what);
  std::exit(1);
}

}  // namespace vabix
