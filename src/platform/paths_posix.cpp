#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/files.h"
#include "platform/paths.h"

namespace vabix::platform {

namespace {

std::string IniNameFor(const std::string& program_path) {
  return StripExtension(FileNamePart(program_path)) + ".INI";
}

std::string HomeDirectory() {
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return home;
  if (const struct passwd* pw = ::getpwuid(::getuid()); pw != nullptr && pw->pw_dir != nullptr) {
    return pw->pw_dir;
  }
  return "";
}

// "$XDG_CONFIG_HOME/vabix", or "~/.config/vabix" when that is unset or not
// absolute, made when missing.
std::string ConfigFolder() {
  std::string base;
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg != nullptr && xdg[0] == '/') {
    base = xdg;
  } else {
    base = JoinPath(HomeDirectory(), ".config");
  }
  const std::string folder = JoinPath(base, "vabix");
  for (const std::string& dir : {base, folder}) {
    // A folder that cannot be made fails the first write of the settings
    // file, whose writer reports it.
    if (!IsDirectory(dir) && !CreateDirectoryOnce(dir).ok()) break;
  }
  return folder;
}

}  // namespace

std::string ExecutablePath() {
  std::string buffer(4096, '\0');
  const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
  if (n <= 0 || static_cast<size_t>(n) >= buffer.size()) return "";
  buffer.resize(static_cast<size_t>(n));
  return buffer;
}

std::string ProgramIniPathFor(const std::string& program_path) {
  const std::string dir = DirectoryPart(program_path);
  const std::string name = IniNameFor(program_path);
  if (::access(dir.empty() ? "." : dir.c_str(), W_OK | X_OK) == 0) return JoinPath(dir, name);
  return JoinPath(ConfigFolder(), name);
}

std::string ModuleNameFor(const std::string& program_path) {
  return StripExtension(FileNamePart(program_path));
}

}  // namespace vabix::platform
