#pragma once

#include <string>
#include <vector>

#include "platform/dynlib.h"

// Finding the installed search engines and loading one for a single use.
// Every engine is a *.S32 file in the program's folder; a library is loaded,
// used and unloaded within one operation, so nothing stays loaded between
// calls (see src/plugin_api/search_plugin.h).
namespace vabix {

class AppContext;
class Ui;

// The folder of the program's executable, ending with "/".
std::string GetProgramDir(const std::string& program_path);

// Full paths of the *.S32 files (extension in any case) in `dir`, in the
// order the folder returns them.
std::vector<std::string> FindEngineFiles(const std::string& dir);

// How a failed load names itself in its box's caption: "hInst is 0.  GLE=%ld"
// (with errno) while engines are listed, "hInst is 0" elsewhere.
enum class LoadFailureCaption { kWithErrorCode, kPlain };

// Loads the engine at `path` into `library`. A failure is shown in a box
// whose text is the path and, on a second line, the loader's reason, and
// gives false.
bool LoadEngine(Ui& ui, const std::string& path, LoadFailureCaption caption,
                platform::DynamicLibrary* library);

// Shows "The %s failed." ("Error"), for an export the engine lacks.
void ShowMissingExport(Ui& ui, const std::string& export_name);

}  // namespace vabix
