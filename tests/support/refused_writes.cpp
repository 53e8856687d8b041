#include "support/refused_writes.h"

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace vabix::test {

namespace fs = std::filesystem;

int RefuseWritesTo(const std::string& path) {
  std::error_code error;
  const fs::path wanted = fs::canonical(path, error);
  if (error) return 0;
  // Gathered first: the descriptors opened below would show in the listing.
  std::vector<int> open_on_path;
  for (const fs::directory_entry& entry : fs::directory_iterator("/proc/self/fd", error)) {
    const fs::path target = fs::read_symlink(entry.path(), error);
    if (!error && target == wanted) open_on_path.push_back(std::stoi(entry.path().filename()));
  }
  int replaced = 0;
  for (const int fd : open_on_path) {
    const int read_only = ::open(wanted.c_str(), O_RDONLY | O_CLOEXEC);
    if (read_only < 0) continue;
    if (::dup3(read_only, fd, O_CLOEXEC) == fd) ++replaced;
    ::close(read_only);
  }
  return replaced;
}

}  // namespace vabix::test
