/*
 * Keeps the recent-file list in the program settings file and shortens its paths for the menu.
 * Nothing is held in memory between calls: adding and removing read the whole list, change it and
 * write all slots back, so the files always fill the slots from File1 on without gaps.
 */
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

// Index 0 is File1, index 3 is File4.
std::string KeyOf(int index) { return "File" + std::to_string(index + 1); }
}  // namespace

std::vector<std::string> ReadRecentFileList(const std::string& program_path) {
  std::vector<std::string> files;
  for (int i = 0; i < kRecentFileCount; ++i) {
    std::string path = ReadProgramString(program_path, kSection, KeyOf(i), "", kPathSize);
    // Skipping empty slots closes gaps: with only File1 and File3 set, the result has two entries,
    // and the next write puts the second into File2.
    if (!path.empty()) files.push_back(std::move(path));
  }
  return files;
}

namespace {

bool WriteRecentFileList(const std::string& program_path, const std::vector<std::string>& files) {
  std::string ini;
  if (GetProgramIniPath(program_path, &ini, 0) != 0) return false;
  bool ok = true;
  for (int i = 0; i < kRecentFileCount; ++i) {
    // Slots without a file are left out rather than written empty.
    const std::optional<std::string_view> value = static_cast<size_t>(i) < files.size()
                                                      ? std::optional<std::string_view>(files[i])
                                                      : std::nullopt;
    // The write stands before "&& ok" so that one failed slot does not keep the later ones from
    // being tried.
    ok = platform::WriteProfileString(ini, kSection, KeyOf(i), value).ok() && ok;
  }
  return ok;
}

}  // namespace

bool AddToRecentFileList(const std::string& program_path, const std::string& path) {
  std::vector<std::string> files = ReadRecentFileList(program_path);
  // Already in front: the order would not change, so the settings file is not touched.
  if (!files.empty() && files.front() == path) return true;
  // From A, B, C, D, adding C gives C, A, B, D, while adding a new E gives E, A, B, C and drops D.
  // Paths are compared byte for byte.
  files.erase(std::remove(files.begin(), files.end(), path), files.end());
  files.insert(files.begin(), path);
  if (files.size() > static_cast<size_t>(kRecentFileCount)) files.resize(kRecentFileCount);
  return WriteRecentFileList(program_path, files);
}

bool RemoveFromRecentFileList(const std::string& program_path, const std::string& path) {
  std::vector<std::string> files = ReadRecentFileList(program_path);
  const auto end = std::remove(files.begin(), files.end(), path);
  // Nothing matched, so there is nothing to write and the call counts as a success.
  if (end == files.end()) return true;
  files.erase(end, files.end());
  return WriteRecentFileList(program_path, files);
}

std::string ShortenPathForMenu(std::string_view path, size_t max_chars) {
  if (path.size() <= max_chars) return std::string(path);
  // The file name stays whole when it can, and the start of the path with
  // it, so that two entries in different folders still tell apart. Cuts
  // fall between characters, never inside a UTF-8 sequence.
  static constexpr std::string_view kEllipsis = "...";
  const auto continuation = [path](size_t i) {
    return i < path.size() && (static_cast<unsigned char>(path[i]) & 0xC0) == 0x80;
  };
  const size_t slash = path.rfind('/');
  const size_t name_size = slash == std::string_view::npos ? path.size() : path.size() - slash;
  const size_t keep = max_chars > kEllipsis.size() ? max_chars - kEllipsis.size() : 0;
  // For "/data/reports/NEWS.IS" and 16 characters, keep is 13 and the name with its slash takes 8,
  // so head is 5 and the result is "/data.../NEWS.IS". A name too long for that is itself cut,
  // with the room split between the start and the end of the path.
  size_t head = name_size < keep ? keep - name_size : keep / 2;
  size_t tail = name_size < keep ? path.size() - name_size : path.size() - (keep - head);
  while (head > 0 && continuation(head)) --head;
  while (continuation(tail)) ++tail;
  return std::string(path.substr(0, head)) + std::string(kEllipsis) +
         std::string(path.substr(tail));
}

}  // namespace vabix
