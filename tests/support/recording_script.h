#pragma once

#include <string>

#include "support/scoped_env.h"

// Programs for a test to start (test::ScopedEnv puts them on PATH).
namespace vabix::test {

// Writes an executable shell script at `path` (folders along the way are
// made) that writes its arguments, one a line, then "END", to `out`; returns
// `path`. It uses shell built-ins only, so PATH may hold nothing else.
std::string WriteRecordingScript(const std::string& path, const std::string& out);

// What a recording script wrote to `out` once it has ended ("END" last),
// polled for up to 30 seconds, a bound that only catches a program that
// never ran; "<nothing>" when it never did.
std::string WaitForRecording(const std::string& out);

// While it lives, the desktop's opener (xdg-open), to which the program
// hands documents and URLs (a written page, the log, a link), is a
// recording script in `folder`, the only one on PATH: no test starts a
// program of the machine's desktop. Each start adds its argument, one a
// line, to `opened()`.
class RecordingOpener {
 public:
  explicit RecordingOpener(const std::string& folder);
  const std::string& opened() const { return opened_; }
  // Whether `target` was handed over, polled for up to 30 seconds (a bound
  // that only catches an opener never started).
  bool WaitForOpened(const std::string& target) const;

 private:
  std::string opened_;
  ScopedEnv path_;
};

}  // namespace vabix::test
