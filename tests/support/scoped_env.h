#pragma once

#include <optional>
#include <string>

// An environment variable set for a test and put back afterwards, also when
// the test stops early.
namespace vabix::test {

class ScopedEnv {
 public:
  // Sets `name` to `value` while the object lives; afterwards it holds what
  // it held before, or is unset again.
  ScopedEnv(std::string name, const std::string& value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_value_;
};

}  // namespace vabix::test
