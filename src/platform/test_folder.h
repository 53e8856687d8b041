#pragma once

#include <string>

// A fresh folder under the system's temporary folder for one test, removed
// with everything in it when the test ends.
namespace vabix::platform {

class TestFolder {
 public:
  TestFolder();
  ~TestFolder();
  TestFolder(const TestFolder&) = delete;
  TestFolder& operator=(const TestFolder&) = delete;

  const std::string& path() const { return path_; }
  // `path()` + "/" + `name`.
  std::string File(const std::string& name) const;
  // Writes `contents` to `name` inside the folder; returns its path.
  std::string Write(const std::string& name, const std::string& contents) const;

 private:
  std::string path_;
};

}  // namespace vabix::platform
