// An answer's head as any server may send it: read line by line, its
// Last-Modified found, and dates parsed in all their forms. A date that
// parses gives the same time when written again in the first form.
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

#include "core/monitor/monitor.h"
#include "fuzz_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view buffer(reinterpret_cast<const char*>(data), size);
  size_t position = 0;
  while (position < buffer.size()) {
    const size_t before = position;
    const std::string line = vabix::ReadResponseLine(buffer, &position);
    if (position <= before) vabix::fuzz::Fail("a line read did not move on");
    if (line.size() > vabix::kMaxResponseLine) vabix::fuzz::Fail("a line past its limit");
  }
  (void)vabix::ScanResponseHeaders(buffer);

  const int64_t now = 1798000000;  // 2026
  const int64_t parsed = vabix::ParseHttpDate(buffer, now);
  if (parsed > 0 && parsed < 253402300800) {  // before the year 10000
    const time_t t = static_cast<time_t>(parsed);
    tm utc{};
    gmtime_r(&t, &utc);
    char text[64];
    strftime(text, sizeof(text), "%a, %d %b %Y %H:%M:%S GMT", &utc);
    if (vabix::ParseHttpDate(text, now) != parsed) vabix::fuzz::Fail("a date does not read back");
  }
  return 0;
}
