#pragma once

#include <string>

// Where the program lives. Everything that depends on the executable's
// location takes its path as a value, so tests can point it at a temporary
// folder.
namespace vabix::platform {

// The real executable's path (from /proc/self/exe); "" when it cannot be read.
std::string ExecutablePath();

// The settings file for a program at `program_path`: everything from the
// last "." of its file name replaced by ".INI", or ".INI" appended
// ("/opt/v/vabix" -> "/opt/v/vabix.INI"). When that folder is not writable,
// "$XDG_CONFIG_HOME/vabix/<name>.INI" (default ~/.config/vabix/), creating
// the folder.
std::string ProgramIniPathFor(const std::string& program_path);

// The executable's file name without folder and extension ("vabix").
std::string ModuleNameFor(const std::string& program_path);

}  // namespace vabix::platform
