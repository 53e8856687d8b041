#pragma once

#include <sys/types.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

// Runs a program to its end with its output captured, bounded in time.
namespace vabix::test {

class TempFolder;

struct ProgramRun {
  int exit_code = -1;  // -1 when it did not end by itself in time
  std::string out;
  std::string err;
};

// A program started in `work_dir` with `args`, the current environment plus
// `env`, standard input from /dev/null and its output captured; it runs
// alongside the test until Finish. One still running when the object goes
// is killed. With `file_size_limit` of 0 or more it may write no file past
// that many bytes (RLIMIT_FSIZE, with SIGXFSZ ignored): such a write fails
// with EFBIG as one on a full disk fails, even as root.
class StartedProgram {
 public:
  StartedProgram(const std::string& program, const std::vector<std::string>& args,
                 const std::string& work_dir, const std::map<std::string, std::string>& env,
                 long long file_size_limit = -1);
  ~StartedProgram();
  StartedProgram(const StartedProgram&) = delete;
  StartedProgram& operator=(const StartedProgram&) = delete;

  pid_t pid() const { return pid_; }
  // What it has written to standard error so far.
  std::string ErrSoFar() const;
  // Waits up to `timeout_ms` for it to end (it is killed then). The bound
  // only catches a hang: a run under the sanitizers on a loaded machine
  // takes many times its usual second.
  ProgramRun Finish(int timeout_ms = 30000);
  // Ends it at once with SIGKILL, as a crash would, and reaps it.
  void Kill();

 private:
  std::unique_ptr<TempFolder> capture_;
  pid_t pid_ = -1;
};

// Starts `program` as StartedProgram does and waits up to `timeout_ms` for
// it to end (it is killed then).
ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& args,
                      const std::string& work_dir, const std::map<std::string, std::string>& env,
                      int timeout_ms = 30000, long long file_size_limit = -1);

}  // namespace vabix::test
