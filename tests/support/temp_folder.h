#pragma once

#include <map>
#include <string>

// A fresh folder under the system's temporary folder for one test, removed
// with everything in it when the test ends.
namespace vabix::test {

class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& path() const { return path_; }
  // path() + "/" + name.
  std::string File(const std::string& name) const;
  // Writes `contents` to `name` (folders along the way are made); returns
  // its path.
  std::string Write(const std::string& name, const std::string& contents) const;
  // Makes the folder `name` (and its parents); returns its path.
  std::string MakeFolder(const std::string& name) const;

 private:
  std::string path_;
};

// Removes the file at `path` when it is there; any other failure fails the
// test.
void RemoveIfPresent(const std::string& path);

// The whole contents of a file ("" when it cannot be read).
std::string ReadFile(const std::string& path);

// Replaces the file at `path` with `contents`; a failure fails the test.
void WriteFile(const std::string& path, const std::string& contents);

// Every file and folder under `root` (relative path -> contents, folders
// "<dir>"), to show that an operation changed nothing on disk.
std::map<std::string, std::string> Snapshot(const std::string& root);

}  // namespace vabix::test
