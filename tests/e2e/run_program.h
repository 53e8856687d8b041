#pragma once

#include <map>
#include <string>
#include <vector>

// Runs a program to its end with its output captured, bounded in time.
namespace vabix::test {

struct ProgramRun {
  int exit_code = -1;  // -1 when it did not end by itself in time
  std::string out;
  std::string err;
};

// Starts `program` with `args` in `work_dir`, the current environment plus
// `env`, and waits up to `timeout_ms` for it to end (it is killed then).
ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& args,
                      const std::string& work_dir, const std::map<std::string, std::string>& env,
                      int timeout_ms = 10000);

}  // namespace vabix::test
