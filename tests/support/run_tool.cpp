/*
 * Finds the program's folders and runs tools as child processes, with pipes for their input and
 * output. RunTool is the base: it feeds the input, collects the output up to its end and then
 * fetches the exit status. PerlReader builds on it and on SourceDir.
 */
#include "support/run_tool.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

namespace vabix::test {

std::string SourceDir() {
  const char* dir = std::getenv("VABIX_SOURCE_DIR");
  return dir != nullptr ? dir : ".";
}

std::string BinDir() {
  const char* dir = std::getenv("VABIX_BIN_DIR");
  if (dir != nullptr && *dir != '\0') return dir;
  char self[4096];
  // readlink adds no terminating zero, so the string is built from the returned length.
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return "./bin";
  const std::string exe(self, static_cast<size_t>(n));
  // Two cuts lead from the executable to the folder beside its own: "/b/tests/unit" gives
  // "/b/tests", then "/b", then "/b/bin".
  const std::string tests = exe.substr(0, exe.rfind('/'));
  return tests.substr(0, tests.rfind('/')) + "/bin";
}

std::string RunTool(const std::vector<std::string>& argv, int* exit_code,
                    const std::string& input) {
  int out_pipe[2], in_pipe[2];
  if (::pipe(out_pipe) != 0 || ::pipe(in_pipe) != 0) return "";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out_pipe[1], 1);
    ::dup2(in_pipe[0], 0);
    ::close(out_pipe[0]);
    ::close(in_pipe[1]);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    // execvp finds the end of the arguments by this null pointer.
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  ::close(out_pipe[1]);
  ::close(in_pipe[0]);
  // One write may take only part of the input, so `done` keeps the place to go on from. Closing
  // the pipe afterwards is what shows the tool the end of its input.
  size_t done = 0;
  while (done < input.size()) {
    const ssize_t n = ::write(in_pipe[1], input.data() + done, input.size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  ::close(in_pipe[1]);
  std::string out;
  char buf[65536];
  ssize_t n;
  while ((n = ::read(out_pipe[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  ::close(out_pipe[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  *exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
  return out;
}

// A failure comes back as text in place of the output, so a test comparing the result shows the
// exit code; without perl on PATH it is 127, the child's code when execvp returns.
std::string PerlReader(const std::vector<std::string>& args) {
  std::vector<std::string> argv{"perl", SourceDir() + "/src/xbase/testdata/xbase_reader.pl"};
  argv.insert(argv.end(), args.begin(), args.end());
  int code = 0;
  std::string out = RunTool(argv, &code);
  if (code != 0) return "perl failed with exit code " + std::to_string(code);
  return out;
}

}  // namespace vabix::test
