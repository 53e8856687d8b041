/*
 * Makes a uniquely named folder for a test and removes it with its contents on destruction. Tests
 * get paths or small files inside it in between.
 */
#include "platform/test_folder.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace vabix::platform {

TestFolder::TestFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "vabix-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TestFolder::~TestFolder() {
  // Errors are collected here instead of thrown, since a destructor must not throw.
  std::error_code ec;
  // Tests make folders read-only; give permission back so everything goes.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // Links are skipped because changing permissions follows them, possibly out of the folder.
    if (it->is_directory(ec) && !it->is_symlink(ec)) {
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ec);
    }
  }
  // The iterator does not visit the top folder itself.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path_, ec);
}

std::string TestFolder::File(const std::string& name) const { return path_ + "/" + name; }

std::string TestFolder::Write(const std::string& name, const std::string& contents) const {
  const std::string path = File(name);
  // Binary mode writes line ends exactly as given.
  std::ofstream out(path, std::ios::binary);
  out << contents;
  return path;
}

}  // namespace vabix::platform
