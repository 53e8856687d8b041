/*
 * Gives the core its access to the program settings file and a set of small helpers over the
 * application object. Each settings call works out the file's path from the program path, then
 * reads or writes a single key, falling back to the default or to false when there is no path. The
 * application helpers forward to the interface, the document, the clock, the check marks or the
 * search state and keep nothing themselves.
 */
#include "core/env/settings.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "base/strings.h"
#include "core/env/app_context.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "platform/profile.h"

namespace vabix {

std::string ProgramPathFromEnvironment() {
  const char* override_path = std::getenv("VABIX_PROGRAM_PATH");
  // A variable that is set but empty counts as unset.
  if (override_path != nullptr && *override_path != '\0') return override_path;
  return platform::ExecutablePath();
}

int GetProgramIniPath(const std::string& program_path, std::string* path, size_t buffer_size) {
  path->clear();
  if (program_path.empty()) return 1;
  *path = platform::ProgramIniPathFor(program_path);
  // The default size of 255 leaves at most 254 bytes. The test for 0 comes first because 0 - 1
  // would wrap round to a huge unsigned number.
  if (buffer_size > 0 && path->size() > buffer_size - 1) path->resize(buffer_size - 1);
  return path->empty() ? 1 : 0;
}

namespace {
// The settings file, or "" when there is none; every helper then falls back
// to its default and writes nothing.
std::string IniPath(const std::string& program_path) {
  std::string path;
  // Paths on this system are longer than the fixed buffer callers used to
  // pass, so nothing is cut here.
  if (GetProgramIniPath(program_path, &path, 0) != 0) return "";
  return path;
}
}  // namespace

int ReadProgramInt(const std::string& program_path, std::string_view section, std::string_view key,
                   int default_value) {
  const std::string ini = IniPath(program_path);
  if (ini.empty()) return default_value;
  return platform::ReadProfileInt(ini, section, key, default_value);
}

std::string ReadProgramString(const std::string& program_path, std::string_view section,
                              std::string_view key, std::string_view default_value,
                              size_t buffer_size) {
  const std::string ini = IniPath(program_path);
  // The default obeys the same length limit as a stored value. buffer_size must be at least 1, as
  // one byte is taken off.
  if (ini.empty()) return std::string(CutTo(default_value, buffer_size - 1));
  return platform::ReadProfileString(ini, section, key, default_value, buffer_size);
}

bool WriteProgramString(const std::string& program_path, std::string_view section,
                        std::string_view key, std::string_view value) {
  const std::string ini = IniPath(program_path);
  if (ini.empty()) return false;
  return platform::WriteProfileString(ini, section, key, value).ok();
}

bool WriteProgramFlag(const std::string& program_path, std::string_view section,
                      std::string_view key, int flag) {
  // Stores any nonzero flag as 1, so a flag of 5 reads back as 1.
  return WriteProgramString(program_path, section, key, flag != 0 ? "1" : "0");
}

void ShowSettingsNotSaved(AppContext& app) {
  app.ui().SetStatusText("Settings not saved: couldn't write " + IniPath(app.program_path()));
}

bool IsVerticalLayout(const std::string& program_path) {
  // A missing file or key gives the vertical layout; only a stored 0 turns it off.
  return ReadProgramInt(program_path, "View", "Vertical", 1) != 0;
}

bool SetVerticalLayout(const std::string& program_path, int flag) {
  return WriteProgramFlag(program_path, "View", "Vertical", flag);
}

Ui& GetMainWindowHandle(AppContext& app) { return app.ui(); }
AppContext& GetAppInstance(AppContext& app) { return app; }
CIsDoc& GetActiveDoc(AppContext& app) { return app.doc(); }

bool IsStopRequested(const AppContext& app) {
  return app.search_state() == SearchState::kStopRequested;
}

// A requested stop still counts as busy, so this and IsStopRequested are both true until the state
// returns to idle.
bool IsSearchBusy(const AppContext& app) { return app.search_state() != SearchState::kIdle; }

void PumpMessages(AppContext& app) { app.ui().PumpMessages(); }

// These are string numbers, not command ids: 5001 here has nothing to do with cmd::kImport.
// Another number shows the caption with an empty text.
void ShowLimitMessage(AppContext& app, int string_id) {
  const char* text = "";
  switch (string_id) {
    case 5001:
      text = "Too many subjects.  Windows limits exceeded.";
      break;
    case 5002:
      text = "Too many searches.  Windows limits exceeded.";
      break;
    case 5003:
      text = "Too many results.  Windows limits exceeded.";
      break;
  }
  app.ui().ShowMessage("Limit Exceeded", text);
}

CheckMarks& GetFrameMenu(AppContext& app) { return app.check_marks(); }

bool IsMenuChecked(const AppContext& app, int command_id) {
  return app.check_marks().IsChecked(command_id);
}

int64_t CurrentTime(const AppContext& app) { return app.clock().Now(); }

std::string MakeDateFileName(int64_t now) {
  const std::time_t t = static_cast<std::time_t>(now);
  std::tm local{};
  localtime_r(&t, &local);
  char name[32];
  // tm_mon counts from 0 and tm_year from 1900, so July 1995 gives 07 and 95, and 2005 (105) gives
  // 05. The remainders keep each part to two digits; two calls on the same local day give the same
  // name.
  std::snprintf(name, sizeof name, "%02d%02d%02d.HTM", (local.tm_mon + 1) % 100,
                local.tm_mday % 100, local.tm_year % 100);
  return name;
}

int ReplaceToken(std::string& line, std::string_view token, std::string_view text) {
  if (token.empty()) return 0;
  // Only an all-lower or all-upper spelling is found, and lower wins even when it stands later:
  // token "abc" in "ABC abc" replaces the second word. Changing ASCII case keeps the length, so
  // token.size() fits either match.
  size_t at = line.find(ToLowerAscii(token));
  if (at == std::string::npos) at = line.find(ToUpperAscii(token));
  if (at == std::string::npos) return 0;
  line.replace(at, token.size(), text);
  return 1;
}

}  // namespace vabix
