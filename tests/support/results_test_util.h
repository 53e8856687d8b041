#pragma once

#include <string_view>

#include "core/results/result.h"
#include "platform/clock.h"

namespace vabix::test {

// A record without owner for subject, search, title and URL.
inline CResult MakeResult(const platform::Clock& clock, std::string_view subject,
                          std::string_view search, std::string_view title, std::string_view url) {
  CResult result(clock);
  result.set_own_subject(subject);
  result.set_own_search(search);
  result.set_title(title);
  result.set_url(url);
  return result;
}

}  // namespace vabix::test
