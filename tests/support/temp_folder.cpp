/*
 * Gives tests a folder of their own and plain helpers to write, read and compare files in it. The
 * constructor throws when the folder cannot be made, while clean-up passes over errors, since a
 * destructor must not throw. WriteFile and RemoveIfPresent report their failures to the running
 * test instead.
 */
#include "support/temp_folder.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/files.h"

namespace vabix::test {

namespace fs = std::filesystem;

TempFolder::TempFolder() {
  // mkdtemp replaces the six X in place with a unique ending, so it needs the string's own buffer,
  // and `pattern` then holds the real path.
  std::string pattern = (fs::temp_directory_path() / "vabix-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempFolder::~TempFolder() {
  std::error_code ec;
  // Tests take permissions away; give them back so everything goes.
  for (auto it = fs::recursive_directory_iterator(path_, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_directory(ec) && !it->is_symlink(ec)) {
      // This comes before the iterator moves on, because moving on opens this folder to go down
      // into it. Links are left out since permissions() follows them and would change a folder
      // elsewhere.
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
  }
  // The walk yields only what is inside the folder, so the folder itself is done separately.
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(path_, ec);
}

std::string TempFolder::File(const std::string& name) const { return path_ + "/" + name; }

std::string TempFolder::Write(const std::string& name, const std::string& contents) const {
  const std::string path = File(name);
  std::error_code ec;
  fs::create_directories(fs::path(path).parent_path(), ec);
  std::ofstream out(path, std::ios::binary);
  out << contents;
  return path;
}

std::string TempFolder::MakeFolder(const std::string& name) const {
  const std::string path = File(name);
  std::error_code ec;
  fs::create_directories(path, ec);
  return path;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream contents;
  contents << in.rdbuf();
  return contents.str();
}

void WriteFile(const std::string& path, const std::string& contents) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << contents;
  // Closing flushes the buffer, so an error that shows only then, such as a full disk, is still
  // seen by the check below.
  out.close();
  EXPECT_TRUE(out) << "cannot write " << path;
}

std::map<std::string, std::string> Snapshot(const std::string& root) {
  std::map<std::string, std::string> files;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    const std::string relative = fs::relative(it->path(), root, ec).string();
    files[relative] = it->is_directory(ec) ? "<dir>" : ReadFile(it->path().string());
  }
  return files;
}

void RemoveIfPresent(const std::string& path) {
  const Status removed = platform::RemoveFile(path);
  EXPECT_TRUE(removed.ok() || removed.IsNotFound()) << removed.ToString();
}

}  // namespace vabix::test
