#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "base/strings.h"
#include "platform/files.h"
#include "platform/launcher.h"

extern char** environ;

namespace vabix::platform {

namespace {

// Started programs are not waited for; each launch reaps those that have
// ended since, so none stays a zombie for long.
std::vector<pid_t>& LaunchedChildren() {
  static std::vector<pid_t> children;
  return children;
}

void ReapEndedChildren() {
  std::vector<pid_t>& children = LaunchedChildren();
  std::erase_if(children, [](pid_t pid) {
    int status = 0;
    const pid_t rc = ::waitpid(pid, &status, WNOHANG);
    return rc == pid || (rc < 0 && errno == ECHILD);
  });
}

int CodeForErrno(int err) {
  switch (err) {
    case ENOENT:
      return kLaunchFileNotFound;
    case ENOTDIR:
      return kLaunchPathNotFound;
    case EACCES:
    case EPERM:
      return kLaunchAccessDenied;
    case ENOMEM:
    case EAGAIN:
      return kLaunchOutOfMemory;
    default:
      return 1;
  }
}

// "scheme:" as a URL begins: a letter, then letters, digits, "+", "-" or ".".
bool LooksLikeUrl(std::string_view text) {
  const size_t colon = text.find(':');
  if (colon == std::string_view::npos || colon < 2) return false;
  auto is_alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (!is_alpha(text[0])) return false;
  for (size_t i = 1; i < colon; ++i) {
    const char c = text[i];
    if (!is_alpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

// A web address written without its scheme ("www.example.com/page",
// "ftp.example.org"), as the desktop's shell on the system the program comes
// from opens it: the address with "http://" or "ftp://" in front. A file of
// that name (in `working_dir`, or the current folder) is a file.
std::optional<std::string> AddressWithoutScheme(const std::string& target,
                                                const std::string& working_dir) {
  const size_t host_end = target.find_first_of("/?#:");
  const std::string host = ToLowerAscii(target.substr(0, host_end));
  const char* scheme = nullptr;
  if (host.size() > 4 && host.starts_with("www.")) scheme = "http://";
  if (host.size() > 4 && host.starts_with("ftp.")) scheme = "ftp://";
  if (scheme == nullptr) return std::nullopt;
  if (FileExists(working_dir.empty() ? target : JoinPath(working_dir, target))) return std::nullopt;
  return scheme + target;
}

bool IsExecutableFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
         (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0 && ::access(path.c_str(), X_OK) == 0;
}

// The first executable `name` in a folder of $PATH. Empty entries (the
// current folder) are skipped on purpose.
std::optional<std::string> FindOnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) path = "/usr/local/bin:/usr/bin:/bin";
  if (name.empty()) return std::nullopt;
  std::string_view rest = path;
  while (true) {
    const size_t colon = rest.find(':');
    const std::string_view dir = rest.substr(0, colon);
    if (!dir.empty()) {
      std::string candidate = JoinPath(dir, name);
      if (IsExecutableFile(candidate)) return candidate;
    }
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return std::nullopt;
}

// posix_spawn of `file` with `args` (args[0] included) in `working_dir`;
// 0 or an errno value. The child's id goes to `child` when it is given.
int Spawn(const std::string& file, const std::vector<std::string>& args,
          const std::string& working_dir, pid_t* child = nullptr) {
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  if (int rc = ::posix_spawn_file_actions_init(&actions); rc != 0) return rc;
  // The started program gets standard input, output and error only: an
  // inherited socket or table file would outlive this program's use of it.
  ::posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  if (!working_dir.empty()) {
    if (int rc = ::posix_spawn_file_actions_addchdir_np(&actions, working_dir.c_str()); rc != 0) {
      ::posix_spawn_file_actions_destroy(&actions);
      return rc;
    }
  }
  posix_spawnattr_t attributes;
  ::posix_spawnattr_init(&attributes);
  // The child starts with default signal handling, whatever this process set.
  sigset_t all;
  sigfillset(&all);
  ::posix_spawnattr_setsigdefault(&attributes, &all);
  sigset_t none;
  sigemptyset(&none);
  ::posix_spawnattr_setsigmask(&attributes, &none);
  ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  ReapEndedChildren();
  pid_t pid = 0;
  const int rc = ::posix_spawn(&pid, file.c_str(), &actions, &attributes, argv.data(), environ);
  ::posix_spawnattr_destroy(&attributes);
  ::posix_spawn_file_actions_destroy(&actions);
  if (rc == 0) LaunchedChildren().push_back(pid);
  if (rc == 0 && child != nullptr) *child = pid;
  return rc;
}

// How long a start waits for xdg-open to say that it found nothing to open
// the target with (it says so at once); an opener still running then has
// handed the target on.
constexpr int kOpenerAnswerMs = 2000;

// What the opener `pid` made of its target: its exit status read as the
// launcher's codes (xdg-open exits 2 for a file that is not there, 3 when it
// finds no way to open the target and 4 when the application it asked
// failed), or kLaunchStarted while it still runs.
int OpenerOutcome(pid_t pid) {
  constexpr int kStepMs = 5;
  for (int waited = 0; waited < kOpenerAnswerMs; waited += kStepMs) {
    int status = 0;
    const pid_t rc = ::waitpid(pid, &status, WNOHANG);
    if (rc < 0 && errno == EINTR) continue;
    if (rc == pid) {
      std::erase(LaunchedChildren(), pid);
      if (!WIFEXITED(status)) return 1;
      switch (WEXITSTATUS(status)) {
        case 0:
          return kLaunchStarted;
        case 2:
          return kLaunchFileNotFound;
        case 3:
        case 4:
          return kLaunchNoAssociation;
        default:
          return 1;
      }
    }
    if (rc != 0) return kLaunchStarted;  // reaped elsewhere: nothing to tell
    const timespec step{0, kStepMs * 1000 * 1000};
    ::nanosleep(&step, nullptr);
  }
  return kLaunchStarted;
}

int OpenWithDesktop(const std::string& target, const std::string& working_dir) {
  const std::optional<std::string> opener = FindOnPath("xdg-open");
  if (!opener) return kLaunchNoAssociation;
  // A name that begins with "-" must not be read as an option.
  const std::string argument = target[0] == '-' ? "./" + target : target;
  pid_t pid = 0;
  const int rc = Spawn(*opener, {"xdg-open", argument}, working_dir, &pid);
  if (rc != 0) return CodeForErrno(rc);
  // A target nothing opens is said so, not taken for opened.
  return OpenerOutcome(pid);
}

}  // namespace

std::vector<std::string> SplitWords(std::string_view text) {
  std::vector<std::string> words;
  std::string word;
  bool in_word = false;
  bool quoted = false;
  for (const char c : text) {
    if (c == '"') {
      quoted = !quoted;
      in_word = true;
    } else if (!quoted && (c == ' ' || c == '\t')) {
      if (in_word) words.push_back(std::move(word));
      word.clear();
      in_word = false;
    } else {
      word += c;
      in_word = true;
    }
  }
  if (in_word) words.push_back(std::move(word));
  return words;
}

int OpenDocument(const std::string& target, const std::string& working_dir) {
  if (!working_dir.empty() && !IsDirectory(working_dir)) return kLaunchPathNotFound;
  if (target.empty()) return kLaunchFileNotFound;
  if (std::optional<std::string> url = AddressWithoutScheme(target, working_dir)) {
    return OpenWithDesktop(*url, working_dir);
  }
  return OpenWithDesktop(target, working_dir);
}

int LaunchProgram(const std::string& program, const std::string& parameters,
                  const std::string& working_dir) {
  if (!working_dir.empty() && !IsDirectory(working_dir)) return kLaunchPathNotFound;
  if (program.empty()) return kLaunchFileNotFound;

  if (LooksLikeUrl(program)) return OpenWithDesktop(program, working_dir);
  // A program of that name on PATH is still that program.
  if (std::optional<std::string> url = AddressWithoutScheme(program, working_dir);
      url && (program.find('/') != std::string::npos || !FindOnPath(program))) {
    return OpenWithDesktop(*url, working_dir);
  }

  std::string executable;
  if (program.find('/') != std::string::npos) {
    // Absolute, because the child changes to `working_dir` before it starts.
    std::string path = program;
    if (path[0] != '/') {
      path = JoinPath(working_dir, path);
      if (path[0] != '/') path = JoinPath(CurrentDirectory(), path);
    }
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
      const int err = errno;
      if (err == ENOENT) {
        const std::string dir = DirectoryPart(path);
        return dir.empty() || IsDirectory(dir) ? kLaunchFileNotFound : kLaunchPathNotFound;
      }
      return CodeForErrno(err);
    }
    if (!IsExecutableFile(path)) return OpenWithDesktop(program, working_dir);
    executable = path;
  } else if (std::optional<std::string> found = FindOnPath(program)) {
    executable = *found;
  } else {
    // A document in the working folder opens; a program there does not run.
    const std::string local = working_dir.empty() ? program : JoinPath(working_dir, program);
    if (FileExists(local)) return OpenWithDesktop(program, working_dir);
    return kLaunchFileNotFound;
  }

  std::vector<std::string> args = SplitWords(parameters);
  args.insert(args.begin(), program);
  const int rc = Spawn(executable, args, working_dir);
  if (rc == 0) return kLaunchStarted;
  if (rc == ENOEXEC) return OpenWithDesktop(program, working_dir);
  return CodeForErrno(rc);
}

}  // namespace vabix::platform
