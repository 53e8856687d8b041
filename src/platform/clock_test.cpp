/*
 * Checks date formatting under two fixed time zones, and the system clock against time().
 */
#include "platform/clock.h"

#include <gtest/gtest.h>
#include <time.h>

#include <cstdlib>
#include <string>

namespace vabix::platform {
namespace {

TEST(ClockTest, FormatsLocalTime) {
  const char* old = std::getenv("TZ");
  // Copied because the setenv calls below may overwrite the storage that getenv returned.
  const std::string saved = old != nullptr ? old : "";
  ::setenv("TZ", "UTC0", 1);
  ::tzset();
  EXPECT_EQ(FormatDateTime(806680985), "07/25/95 14:03:05");
  EXPECT_EQ(FormatDateTime(0), "01/01/70 00:00:00");
  ::setenv("TZ", "EST5", 1);
  ::tzset();
  // EST5 is five hours behind UTC with no daylight rule, so 14:03:05 becomes 09:03:05.
  EXPECT_EQ(FormatDateTime(806680985), "07/25/95 09:03:05");
  if (old != nullptr) {
    ::setenv("TZ", saved.c_str(), 1);
  } else {
    ::unsetenv("TZ");
  }
  ::tzset();
}

TEST(ClockTest, SystemClockIsTime) {
  const int64_t before = static_cast<int64_t>(::time(nullptr));
  const int64_t now = DefaultClock().Now();
  EXPECT_GE(now, before);
  EXPECT_LE(now, before + 2);
}

}  // namespace
}  // namespace vabix::platform
