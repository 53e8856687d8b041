/*
 * Makes later writes to an already open file fail by swapping what lies beneath the program's
 * descriptors and mappings, while their numbers and addresses stay the same. Both are found
 * through /proc/self, by comparing paths. The mappings are swapped first and the descriptors after
 * them; a file that cannot be resolved gives 0 and changes nothing.
 */
#include "support/refused_writes.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace vabix::test {

namespace fs = std::filesystem;

int RefuseWritesTo(const std::string& path) {
  std::error_code error;
  // /proc lists files by their resolved paths, so a path through a link would match nothing there
  // unless it is resolved first.
  const fs::path wanted = fs::canonical(path, error);
  if (error) return 0;
  // Gathered first: the descriptors opened below would show in the listing.
  std::vector<int> open_on_path;
  for (const fs::directory_entry& entry : fs::directory_iterator("/proc/self/fd", error)) {
    const fs::path target = fs::read_symlink(entry.path(), error);
    if (!error && target == wanted) open_on_path.push_back(std::stoi(entry.path().filename()));
  }
  // Writable mappings of the file: "start-end perms offset dev inode path".
  std::ifstream maps("/proc/self/maps");
  std::string line;
  std::vector<std::pair<uintptr_t, uintptr_t>> writable;
  while (std::getline(maps, line)) {
    std::istringstream in(line);
    std::string range, perms, offset, dev, inode, name;
    in >> range >> perms >> offset >> dev >> inode;
    // The name is padded with blanks and may hold some itself, so the rest of the line is taken
    // whole; an anonymous mapping leaves it empty.
    std::getline(in >> std::ws, name);
    if (name != wanted.string() || perms.size() < 2 || perms[1] != 'w') continue;
    const size_t dash = range.find('-');
    // Addresses are hexadecimal without a prefix: "1000-3000" becomes 0x1000 and 0x3000, a mapping
    // of 8192 bytes.
    writable.emplace_back(std::stoull(range.substr(0, dash), nullptr, 16),
                          std::stoull(range.substr(dash + 1), nullptr, 16));
  }
  if (!writable.empty()) {
    std::FILE* empty = std::tmpfile();
    if (empty == nullptr) return 0;
    // MAP_FIXED puts the new mapping over the old one, so pointers the program holds stay in
    // mapped memory. With no file bytes behind these pages, touching them raises SIGBUS.
    for (const auto& [start, end] : writable) {
      ::mmap(reinterpret_cast<void*>(start), end - start, PROT_READ | PROT_WRITE,
             MAP_SHARED | MAP_FIXED, ::fileno(empty), 0);
    }
    // The mappings keep the empty file.
    std::fclose(empty);
  }
  int replaced = 0;
  for (const int fd : open_on_path) {
    const int read_only = ::open(wanted.c_str(), O_RDONLY | O_CLOEXEC);
    if (read_only < 0) continue;
    // dup3 closes the old descriptor and puts the new one under the same number in one step, so
    // whoever holds that number notices nothing until a write.
    if (::dup3(read_only, fd, O_CLOEXEC) == fd) ++replaced;
    ::close(read_only);
  }
  return replaced;
}

}  // namespace vabix::test
