#pragma once

#include <cstdint>
#include <string>

// Time as whole seconds since 1 January 1970 (UTC), behind a seam so tests
// can fix it.
namespace vabix::platform {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual int64_t Now() const = 0;
};

class SystemClock final : public Clock {
 public:
  int64_t Now() const override;
};

// The process-wide system clock.
const Clock& DefaultClock();

// "%m/%d/%y %H:%M:%S" in local time: "07/25/95 14:03:05".
std::string FormatDateTime(int64_t seconds);

}  // namespace vabix::platform
