/*
 * Runs a child process by fork and exec, with its output going to two files in a temporary folder,
 * and polls until it ends or a deadline passes. The pid is the shared state: above zero it names a
 * child not yet reaped, and both Finish and Kill set it to -1 after reaping, so the destructor's
 * Kill then does nothing. Because output goes to files and not pipes, the child never blocks
 * waiting for a reader.
 */
#include "e2e/run_program.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "support/temp_folder.h"

namespace vabix::test {

StartedProgram::StartedProgram(const std::string& program, const std::vector<std::string>& args,
                               const std::string& work_dir,
                               const std::map<std::string, std::string>& env,
                               long long file_size_limit)
    : capture_(std::make_unique<TempFolder>()) {
  const std::string out_path = capture_->File("out");
  const std::string err_path = capture_->File("err");

  std::vector<std::string> argv_text = {program};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  // These pointers lead into argv_text, which must be complete before they are taken: growing it
  // afterwards could leave them dangling.
  std::vector<char*> argv;
  for (std::string& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);

  pid_ = ::fork();
  if (pid_ == 0) {
    for (const auto& [name, value] : env) ::setenv(name.c_str(), value.c_str(), 1);
    // Opened before chdir, so a relative path here resolves from the parent's folder, whereas a
    // relative program is looked up from work_dir.
    const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int in = ::open("/dev/null", O_RDONLY);
    // A failed setup step exits with 126 and a failed exec with 127, which Finish reports like any
    // exit code. _exit keeps the child from running the parent's exit handlers.
    if (out < 0 || err < 0 || in < 0 || ::chdir(work_dir.c_str()) != 0) ::_exit(126);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    if (file_size_limit >= 0) {
      // An ignored signal stays ignored across exec.
      ::signal(SIGXFSZ, SIG_IGN);
      const struct rlimit limit = {static_cast<rlim_t>(file_size_limit),
                                   static_cast<rlim_t>(file_size_limit)};
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(126);
    }
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
}

StartedProgram::~StartedProgram() { Kill(); }

std::string StartedProgram::ErrSoFar() const { return ReadFile(capture_->File("err")); }

ProgramRun StartedProgram::Finish(int timeout_ms) {
  ProgramRun run;
  if (pid_ <= 0) return run;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  int status = 0;
  for (;;) {
    const pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      // A child ended by a signal gives -1, the same as one that timed out.
      run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      pid_ = -1;
      break;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      Kill();
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  run.out = ReadFile(capture_->File("out"));
  run.err = ErrSoFar();
  return run;
}

void StartedProgram::Kill() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& args,
                      const std::string& work_dir, const std::map<std::string, std::string>& env,
                      int timeout_ms, long long file_size_limit) {
  return StartedProgram(program, args, work_dir, env, file_size_limit).Finish(timeout_ms);
}

}  // namespace vabix::test
