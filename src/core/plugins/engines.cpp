/*
 * Finds engine files by their extension, loads them as dynamic libraries and reports failures to
 * the user. LoadEngine shows its own message box, so its caller only needs to act on the false
 * result.
 */
#include "core/plugins/engines.h"

#include <cerrno>

#include "core/ui/ui.h"
#include "platform/files.h"

namespace vabix {

std::string GetProgramDir(const std::string& program_path) {
  std::string dir = platform::DirectoryPart(program_path);
  // Callers can append a file name directly; an empty directory part becomes "/".
  if (dir.empty() || dir.back() != '/') dir += '/';
  return dir;
}

std::vector<std::string> FindEngineFiles(const std::string& dir) {
  std::vector<std::string> paths;
  for (const std::string& name : platform::ListFilesWithExtension(dir, "S32")) {
    paths.push_back(platform::JoinPath(dir, name));
  }
  return paths;
}

bool LoadEngine(Ui& ui, const std::string& path, LoadFailureCaption caption,
                platform::DynamicLibrary* library) {
  // Cleared first so that an old error is not reported, and copied right after the failure, before
  // building the message can change it.
  errno = 0;
  const Status s = library->Open(path);
  if (s.ok()) return true;
  const int err = errno;
  // A failed load yields no library: its handle is 0.
  MessageBoxRequest box;
  box.caption = caption == LoadFailureCaption::kWithErrorCode
                    ? "hInst is 0.  GLE=" + std::to_string(err)
                    : std::string("hInst is 0");
  box.text = path + "\n" + s.message();
  ui.ShowMessageBox(box);
  return false;
}

void ShowMissingExport(Ui& ui, const std::string& export_name) {
  ui.ShowMessage("Error", "The " + export_name + " failed.");
}

}  // namespace vabix
