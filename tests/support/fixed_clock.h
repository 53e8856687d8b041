#pragma once

#include <cstdint>

#include "platform/clock.h"

namespace vabix::test {

// The clock a test sets: seconds since 1970, as it was last given.
class FixedClock : public platform::Clock {
 public:
  explicit FixedClock(int64_t now) : now_(now) {}
  int64_t Now() const override { return now_; }
  void Set(int64_t now) { now_ = now; }

 private:
  int64_t now_;
};

}  // namespace vabix::test
