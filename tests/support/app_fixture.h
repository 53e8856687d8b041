#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/app/agent_app.h"
#include "core/document/is_doc.h"
#include "support/fixed_clock.h"
#include "support/scripted_ui.h"
#include "support/temp_folder.h"

// What most core tests need: a temporary folder, a scripted Ui, a fixed
// clock and an application whose program path lies in the folder (so its
// settings file, vabix.INI, is the folder's own).
namespace vabix::test {

struct AppFixture {
  AppFixture();

  // The settings file of the application.
  std::string ini() const { return folder.File("vabix.INI"); }

  // Writes `<name>.NUT` with [VABIX] Version, Title and Dir, and makes its
  // data folder `<name>.DIR`. Returns the document's path.
  std::string MakeDocument(const std::string& name, const std::string& title) const;
  // Writes a subject file `file` in the data folder of the document
  // `<name>.NUT` with the given contents; returns its path.
  std::string WriteSubject(const std::string& doc_name, const std::string& file,
                           const std::string& contents) const;
  // Marks the first start as done, so no welcome offer is shown.
  void MarkInstalled() const;

  TempFolder folder;
  ScriptedUi ui;
  FixedClock clock{806680985};  // 07/25/95 14:03:05 UTC
  std::unique_ptr<CAgentApp> app;
};

// The subject of `doc` titled `title`, or nullptr.
CSubject* FindSubject(const CIsDoc& doc, std::string_view title);

// The titles of the searches of the subject titled `subject`, in order;
// none when there is no such subject.
std::vector<std::string> SearchTitles(const CIsDoc& doc, std::string_view subject);

// The lines of the log file at `path` without their date and time:
// "ERROR  text" or "DETAIL text".
std::vector<std::string> LogLines(const std::string& path);

}  // namespace vabix::test
