#pragma once

#include <string>
#include <string_view>
#include <vector>

// The recent-file list: section "Recent File List", keys File1 to File4 of
// the program settings file, the most recent first, no name twice.
namespace vabix {

inline constexpr int kRecentFileCount = 4;

// The listed paths, File1 first; empty entries are left out.
std::vector<std::string> ReadRecentFileList(const std::string& program_path);

// Puts `path` first, removes an earlier entry of the same path and drops
// what falls off the end. Returns false when the file cannot be written.
[[nodiscard]] bool AddToRecentFileList(const std::string& program_path, const std::string& path);

// Takes `path` off the list (an entry that no longer opens). Returns false
// when the file cannot be written.
bool RemoveFromRecentFileList(const std::string& program_path, const std::string& path);

// `path` as a menu shows it: whole when it has at most `max_chars`
// characters, else cut in the middle with "...", keeping the file name and
// as much of the path's start as fits.
std::string ShortenPathForMenu(std::string_view path, size_t max_chars);

}  // namespace vabix
