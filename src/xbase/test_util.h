#pragma once

// Helpers shared by the engine's tests: a temporary folder, running a
// program and reading what it prints, and the schema of a results-like table.

#include <fcntl.h>
#include <ftw.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "xbase/table.h"

namespace vabix::xbase::testing {

class TempDir {
 public:
  TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/xbase-test-XXXXXX";
    char* made = ::mkdtemp(tmpl.data());
    path_ = made ? made : "";
  }
  ~TempDir() {
    if (!path_.empty()) {
      ::nftw(
          path_.c_str(),
          [](const char* p, const struct stat*, int, struct FTW*) { return ::remove(p); }, 16,
          FTW_DEPTH | FTW_PHYS);
    }
  }
  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

inline std::string SourceDir() {
  const char* dir = std::getenv("VABIX_SOURCE_DIR");
  return dir ? dir : ".";
}
// VABIX_BIN_DIR, else the bin folder beside this test's own folder.
inline std::string BinDir() {
  const char* dir = std::getenv("VABIX_BIN_DIR");
  if (dir && *dir) return dir;
  char self[4096];
  ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return "./bin";
  std::string exe(self, static_cast<size_t>(n));
  std::string tests = exe.substr(0, exe.rfind('/'));
  return tests.substr(0, tests.rfind('/')) + "/bin";
}
inline std::string SampleDir() { return SourceDir() + "/tests/data/xbase-samples"; }

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}
inline void WriteFile(const std::string& path, const std::string& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << data;
}

// Runs `argv` (argv[0] a path or a name on PATH), optionally feeding
// `input`; returns standard output and sets the exit code.
inline std::string Run(const std::vector<std::string>& argv, int* exit_code,
                       const std::string& input = "") {
  int out_pipe[2], in_pipe[2];
  if (::pipe(out_pipe) != 0 || ::pipe(in_pipe) != 0) return "";
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out_pipe[1], 1);
    ::dup2(in_pipe[0], 0);
    ::close(out_pipe[0]);
    ::close(in_pipe[1]);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  ::close(out_pipe[1]);
  ::close(in_pipe[0]);
  size_t done = 0;
  while (done < input.size()) {
    ssize_t n = ::write(in_pipe[1], input.data() + done, input.size() - done);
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

// What Perl XBase reads (see testdata/xbase_reader.pl).
inline std::string PerlReader(const std::vector<std::string>& args) {
  std::vector<std::string> argv{"perl", SourceDir() + "/src/xbase/testdata/xbase_reader.pl"};
  argv.insert(argv.end(), args.begin(), args.end());
  int code = 0;
  std::string out = Run(argv, &code);
  if (code != 0) return "perl failed with exit code " + std::to_string(code);
  return out;
}

inline std::vector<FieldDesc> ResultsFields() {
  return {{"DATETIME", 'N', 10, 0}, {"MODIFIED", 'N', 10, 0}, {"TAGGED", 'N', 10, 0},
          {"SUBJECT", 'C', 80, 0},  {"SEARCH", 'C', 80, 0},   {"TITLE", 'C', 80, 0},
          {"URL", 'C', 240, 0},     {"TYPE", 'C', 1, 0},      {"GATHER", 'C', 1, 0},
          {"STAT", 'C', 1, 0},      {"VIEWED", 'C', 1, 0},    {"CRC", 'C', 10, 0}};
}

inline std::vector<TagDesc> ResultsTags() {
  return {{"ALL_TAG", "SUBJECT + SEARCH + TITLE", "", false, false},
          {"TITL_TAG", "SUBJECT+TITLE", "", false, false},
          {"URL_TAG", "SUBJECT+SUBSTR(URL,1,120)", "", false, false},
          {"DATE_TAG", "SUBJECT+STR(TAGGED,10,0)", "", false, false},
          {"TYPE_TAG", "TYPE", "", false, false},
          {"STAT_TAG", "STAT", "", false, false},
          {"VWD_TAG", "VIEWED", "", false, false}};
}

}  // namespace vabix::xbase::testing
