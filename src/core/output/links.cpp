/*
 * Brings links in from an HTML file and passes them on to the clipboard, the desktop opener or the
 * browser. An import reads the file, harvests its links into a search of the selected subject and
 * then refills the Results pane. Copying and launching go the other way: a pane row gives a record
 * number, the record is loaded from the document's result table and its URL is used. When a
 * selection these functions need is missing, they return without a message.
 */
#include "core/output/links.h"

#include "core/document/is_doc.h"
#include "core/document/subject.h"
#include "core/env/app_context.h"
#include "core/output/report_writer.h"
#include "core/output/run_line.h"
#include "core/output/write_prefs.h"
#include "core/plugins/search_definition.h"
#include "core/results/result.h"
#include "core/results/result_ops.h"
#include "core/results/results_pane.h"
#include "core/search/harvest.h"
#include "platform/files.h"
#include "platform/launcher.h"

namespace vabix {
namespace {

// Kept pages end in a number such as ".001", which says nothing of their type; the copy ends in
// .HTM. The name is fixed, so each launch replaces the previous copy in that folder.
constexpr char kCopyName[] = "SRCHRSLT.HTM";

// Opens what a page or a result names as one argument and reports a
// failure with the launcher's texts.
void OpenReported(AppContext& app, const std::string& target) {
  // The result is passed on whether or not the launch worked; telling the two apart is left to
  // ReportLaunchError.
  const int result = platform::OpenDocument(target, "");
  ReportLaunchError(app.ui(), result, target);
}

}  // namespace

void ImportFile(AppContext& app) {
  FileDialogRequest request;
  request.kind = FileDialogRequest::Kind::kOpen;
  request.title = "Import";
  request.filter = "HTML (*.HTM)|*.HTM;*.HTML||";
  request.confirm_overwrite = true;
  const std::optional<std::string> path = app.ui().ChooseFile(request);
  if (!path) return;
  CIsDoc& doc = app.doc();
  CSubject* subject = doc.SelectedSubject();
  if (subject == nullptr) return;
  // Read before anything is made of it: a file that cannot be read (gone
  // since it was chosen, a folder, not allowed) imports nothing, and saying
  // "Import - Complete" would pass that off as an import that found nothing.
  std::string page;
  if (const Status read = platform::ReadWholeFile(*path, &page); !read.ok()) {
    app.ui().ShowMessage("Error", "Could not import:\n" + read.ToString());
    app.ui().SetStatusText("Import - Failed");
    return;
  }
  CSearch* search = subject->FindOrAddSearch("Import", *path);
  if (search == nullptr) return;
  // The exclusion rules are loaded just for the harvest and freed right after it. A return added
  // between the two calls would have to free them as well.
  LoadExclusionRules(*search);
  HarvestLinks(app, *search, page);
  FreeExclusionRules(*search);
  app.ui().SetStatusText("Import - Complete");
  ListPane& searches = app.searches_pane();
  // The row is found by the start of its text, so the first row beginning with "Import" is the one
  // selected.
  if (const size_t row = searches.FindPrefix("Import"); row != ListPane::kNone) {
    searches.SetSelected(row, true);
    searches.SetCurrent(row);
  }
  doc.RefillResultsPane();
}

void CopySelectedUrls(AppContext& app) {
  ListPane& pane = app.results_pane();
  if (pane.SelectedCount() == 0) return;
  CResultTable* table = DocumentResultTable(app);
  std::string text;
  // 64 bytes a row is only an estimate that saves reallocations; longer URLs still fit because the
  // string grows.
  text.reserve(pane.SelectedCount() * 64);
  for (const size_t row : pane.SelectedRows()) {
    CResult result(app.clock());
    if (table != nullptr) LoadResult(*table, result, RowRecordNumber(pane, row));
    text += result.url();
    text += "\r\n";
  }
  app.ui().SetClipboardText(text);
}

std::string KeptPagePath(const CSubject& subject, int number) {
  char extension[16];
  // Three digits are a minimum: search 7 of News1.SSS gives News1.007, while 1000 would give
  // News1.1000. The longest int needs 13 bytes with the dot and the terminator, so the buffer
  // cannot overflow.
  std::snprintf(extension, sizeof extension, ".%03d", number);
  return platform::StripExtension(subject.file_path()) + extension;
}

void ShowSearchPage(AppContext& app) {
  CSubject* subject = app.doc().SelectedSubject();
  if (subject == nullptr) return;
  CSearch* search = subject->SelectedSearch();
  if (search == nullptr) return;
  const std::string page = KeptPagePath(*subject, search->number());
  if (!platform::FileExists(page)) {
    app.ui().ShowMessage(
        "Note",
        "The search result file was not found.  To use this feature, make sure that Keep Source "
        "(under the File menu) is turned on, and you have done at least one search after it has "
        "been turned on.");
    return;
  }
  const std::string copy = platform::JoinPath(platform::DirectoryPart(page), kCopyName);
  Status s = platform::CopyFile(page, copy);
  if (!s.ok()) {
    app.ui().ShowMessage("Error", s.ToString());
    return;
  }
  OpenReported(app, copy);
}

void LaunchResult(AppContext& app) {
  ListPane& pane = app.results_pane();
  const size_t row = pane.current();
  // The current row may be none or lie past the end of the list, so it is checked before a record
  // number is read from it.
  if (row == ListPane::kNone || row >= pane.size()) return;
  CResultTable* table = DocumentResultTable(app);
  if (table == nullptr) return;
  CResult result(app.clock());
  LoadResult(*table, result, RowRecordNumber(pane, row));
  OpenReported(app, result.url());
}

void ShowHomePage(AppContext& app) {
  // Only "%b " is expanded: the page's address is the program's own and
  // holds percent signs of its own.
  std::string line = "%b ";
  if (!ExpandRunLine(line, CurrentRunLineValues(app, kUnattendedSection))) {
    ReportLaunchError(app.ui(), 1, line);
    return;
  }
  line += HomePageUrl(app.program_path());
  RunProgram(app.ui(), line, "", true);
}

}  // namespace vabix
