#pragma once

#include <string>
#include <vector>

// The recent-file list: section "Recent File List", keys File1 to File4 of
// the program settings file, the most recent first, no name twice.
namespace vabix {

inline constexpr int kRecentFileCount = 4;

// The listed paths, File1 first; empty entries are left out.
std::vector<std::string> ReadRecentFileList(const std::string& program_path);

// Puts `path` first, removes an earlier entry of the same path and drops
// what falls off the end. Returns false when the file cannot be written.
bool AddToRecentFileList(const std::string& program_path, const std::string& path);

}  // namespace vabix
