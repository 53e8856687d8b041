#include "core/env/recent_files.h"

#include <algorithm>
#include <optional>
#include <string_view>

#include "core/env/settings.h"
#include "platform/profile.h"

namespace vabix {

namespace {
constexpr char kSection[] = "Recent File List";
constexpr size_t kPathSize = 512;

std::string KeyOf(int index) { return "File" + std::to_string(index + 1); }
}  // namespace

std::vector<std::string> ReadRecentFileList(const std::string& program_path) {
  std::vector<std::string> files;
  for (int i = 0; i < kRecentFileCount; ++i) {
    std::string path = ReadProgramString(program_path, kSection, KeyOf(i), "", kPathSize);
    if (!path.empty()) files.push_back(std::move(path));
  }
  return files;
}

bool AddToRecentFileList(const std::string& program_path, const std::string& path) {
  std::vector<std::string> files = ReadRecentFileList(program_path);
  if (!files.empty() && files.front() == path) return true;
  files.erase(std::remove(files.begin(), files.end(), path), files.end());
  files.insert(files.begin(), path);
  if (files.size() > static_cast<size_t>(kRecentFileCount)) files.resize(kRecentFileCount);
  std::string ini;
  if (GetProgramIniPath(program_path, &ini, 0) != 0) return false;
  bool ok = true;
  for (int i = 0; i < kRecentFileCount; ++i) {
    // Slots without a file are left out rather than written empty.
    const std::optional<std::string_view> value = static_cast<size_t>(i) < files.size()
                                                      ? std::optional<std::string_view>(files[i])
                                                      : std::nullopt;
    ok = platform::WriteProfileString(ini, kSection, KeyOf(i), value).ok() && ok;
  }
  return ok;
}

}  // namespace vabix
