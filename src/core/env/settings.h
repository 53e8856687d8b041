#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The program settings file (beside the executable, see platform/paths.h)
// and the small process-wide helpers every part of the core uses. Nothing
// is cached: each helper opens the file anew.
//
// Keys of the program settings file:
//   [View]     Vertical (1)  VM (1)
//   [Proxy]    Server ("")   Port (80)
//   [Gateway]  Server ("")
//   [Options]  Browser ("")
//   [Reg]      RegEMail ("")
//   [<module>] Install (0)   time of the first start, seconds since 1970
//   [Recent File List] File1..File4 (see recent_files.h)
namespace vabix {

class AppContext;
class CheckMarks;
class CIsDoc;
class Ui;

// The program's path as start-up takes it: $VABIX_PROGRAM_PATH when set and
// not empty (tests and side-by-side installations point it elsewhere), else
// the real executable's; "" when neither is known.
std::string ProgramPathFromEnvironment();

// Fills `path` with the settings file of the program at `program_path`.
// Returns 0, or 1 (and leaves `path` empty) when the program path is
// unknown. The path is cut to `buffer_size` - 1 bytes, as the fixed buffer
// of 255 bytes callers used to pass held it; 0 does not cut.
[[nodiscard]] int GetProgramIniPath(const std::string& program_path, std::string* path,
                                    size_t buffer_size = 255);

// The integer value of `key` in `section` of the program settings file, or
// `default_value` when the file or key is missing.
int ReadProgramInt(const std::string& program_path, std::string_view section, std::string_view key,
                   int default_value);
// Up to `buffer_size` - 1 bytes of the value, or the default.
std::string ReadProgramString(const std::string& program_path, std::string_view section,
                              std::string_view key, std::string_view default_value,
                              size_t buffer_size);
// Writes "1" when `flag` is not 0, "0" otherwise. Returns false when the
// file cannot be written.
[[nodiscard]] bool WriteProgramFlag(const std::string& program_path, std::string_view section,
                                    std::string_view key, int flag);
// Writes the text as it is. Returns false when the file cannot be written.
[[nodiscard]] bool WriteProgramString(const std::string& program_path, std::string_view section,
                                      std::string_view key, std::string_view value);

// After a write of the program settings file failed: the message pane
// says which file was not saved.
void ShowSettingsNotSaved(AppContext& app);

// [View] Vertical, default 1: the three panes side by side.
bool IsVerticalLayout(const std::string& program_path);
// Returns false when the settings file cannot be written.
[[nodiscard]] bool SetVerticalLayout(const std::string& program_path, int flag);

// The owner of every owned message box and of the dialogs: the Ui the
// application was given. The instance handle is the application itself.
Ui& GetMainWindowHandle(AppContext& app);
AppContext& GetAppInstance(AppContext& app);
CIsDoc& GetActiveDoc(AppContext& app);
// The active document's run state is StopRequested / not Idle.
bool IsStopRequested(const AppContext& app);
bool IsSearchBusy(const AppContext& app);
// Lets waiting input run; long loops call it to keep the window alive.
void PumpMessages(AppContext& app);
// Shows string `string_id` (5001 subjects, 5002 searches, 5003 results)
// with caption "Limit Exceeded", task-modal.
void ShowLimitMessage(AppContext& app, int string_id);
// The menu's check marks, keyed by command id.
CheckMarks& GetFrameMenu(AppContext& app);
// Whether the menu item `command_id` carries a check mark.
bool IsMenuChecked(const AppContext& app, int command_id);

// TrimBlanks is in base/strings.h; FileExists and FileNamePart are in
// platform/files.h.

// Seconds since 1 January 1970 from the application's clock.
int64_t CurrentTime(const AppContext& app);
// "MMDDYY.HTM" from the local date of `now` (072595.HTM on 25 July 1995).
std::string MakeDateFileName(int64_t now);
// Replaces the first `token` (looked for in lower case, then in upper case)
// in `line` by `text`. Returns 1 when one was replaced, 0 otherwise.
int ReplaceToken(std::string& line, std::string_view token, std::string_view text);

}  // namespace vabix
