#pragma once

#include <string>

// Programs for a test to start, and PATH for it to find them by.
namespace vabix::test {

// Writes an executable shell script at `path` (folders along the way are
// made) that writes its arguments, one a line, then "END", to `out`; returns
// `path`. It uses shell built-ins only, so PATH may hold nothing else.
std::string WriteRecordingScript(const std::string& path, const std::string& out);

// What a recording script wrote to `out` once it has ended ("END" last),
// polled for up to 5 seconds; "<nothing>" when it never did.
std::string WaitForRecording(const std::string& out);

// PATH is `path` while the object lives, and what it was before afterwards.
class ScopedPath {
 public:
  explicit ScopedPath(const std::string& path);
  ~ScopedPath();
  ScopedPath(const ScopedPath&) = delete;
  ScopedPath& operator=(const ScopedPath&) = delete;

 private:
  bool had_path_;
  std::string old_path_;
};

}  // namespace vabix::test
