/*
 * Reads the system clock in whole seconds and formats such a time in the process's local time
 * zone.
 */
#include <time.h>

#include "platform/clock.h"

namespace vabix::platform {

int64_t SystemClock::Now() const { return static_cast<int64_t>(::time(nullptr)); }

const Clock& DefaultClock() {
  static const SystemClock clock;
  return clock;
}

std::string FormatDateTime(int64_t seconds) {
  const time_t t = static_cast<time_t>(seconds);
  struct tm local;
  // A time whose year does not fit struct tm gives an empty string.
  if (::localtime_r(&t, &local) == nullptr) return "";
  char buffer[32];
  const size_t n = ::strftime(buffer, sizeof(buffer), "%m/%d/%y %H:%M:%S", &local);
  return std::string(buffer, n);
}

}  // namespace vabix::platform
