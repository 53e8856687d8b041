#include "core/document/is_doc.h"

#include "base/strings.h"
#include "core/env/recent_files.h"
#include "core/env/settings.h"
#include "core/env/view_keys.h"
#include "platform/files.h"
#include "platform/profile.h"

namespace vabix {

namespace {

constexpr char kDocSection[] = "VABIX";
constexpr char kWaitText[] = "Wait until loading is complete.";
constexpr char kSearchingText[] = "Still searching.  Please stop search first.";

constexpr int kVerticalLayoutId = 32791;
constexpr int kStatusIds[] = {4501, 4502, 4503, 32775};

}  // namespace

std::string CompleteDocumentName(std::string_view name) {
  const size_t n = name.size();
  if ((n >= 4 && name[n - 4] == '.') || (n >= 3 && (name[n - 3] == 'N' || name[n - 3] == 'n'))) {
    return std::string(name);
  }
  if (n > 0 && name[n - 1] == '.') return std::string(name) + "NUT";
  return std::string(name) + ".NUT";
}

CIsDoc::CIsDoc(AppContext& app) : app_(app) {}

CIsDoc::~CIsDoc() { DeleteContents(); }

int CIsDoc::OnOpenDocument(const std::string& name) {
  if (loaded()) {
    // Refused before anything is emptied, so a load that is under way keeps
    // its document and panes.
    if (results_loading()) {
      app_.ui().ShowMessage("Warning", kWaitText);
      return 0;
    }
    if (RefusedWhileSearching()) return 0;
    app_.results_pane().Clear();
    app_.subjects_pane().Clear();
    app_.searches_pane().Clear();
    if (!OnNewDocument()) return 0;
  }

  const std::string path = CompleteDocumentName(name);
  path_name_ = path;
  // A document that cannot be opened leaves the window as it is without one:
  // nothing of the document closed before it stays in the caption or the
  // status panes.
  const auto refuse = [this](std::string text) {
    path_name_.clear();
    app_.ui().SetTitle("Untitled");
    app_.ui().SetCountPane("");
    app_.ui().SetStatusText("");
    app_.ui().ShowMessage("Notice", text);
    return 0;
  };

  version_ = platform::ReadProfileString(path, kDocSection, "Version", "1.1", kVersionSize);
  std::string title = platform::ReadProfileString(path, kDocSection, "Title", "None", kTitleSize);
  std::string dir = platform::ReadProfileString(path, kDocSection, "Dir", "None", kDirSize);

  if (dir == "None") return refuse("Couldn't open file\n" + name);
  // A document whose data folder cannot be read has nowhere to keep its
  // subjects and results; it is refused before anything is changed.
  if (!platform::IsReadableDirectory(dir)) {
    return refuse("Couldn't open file\n" + name + "\nIts data directory cannot be read:\n" + dir);
  }
  title_ = std::move(title);
  data_dir_ = std::move(dir);
  app_.ui().SetTitle(title_);

  LoadViewOptions();

  for (const std::string& file : platform::ListFilesWithExtension(data_dir_, "SSS")) {
    const std::string file_path = platform::JoinPath(data_dir_, file);
    if (!platform::LooksLikeProfile(file_path)) {
      app_.ui().ShowMessage("Notice", "Not a single search file, left out:\n" + file_path);
      continue;
    }
    subjects_.push_back(std::make_unique<CSubject>(app_, file_path));
  }

  loaded_ = 1;
  // The document goes by its one full path from here: the recent-file list
  // names it once however it was named ("./News", "../x/News.NUT"), and an
  // entry opens from any folder.
  path_name_ = platform::FullPath(path_name_);
  if (!AddToRecentFileList(app_.program_path(), path_name_)) ShowSettingsNotSaved(app_);
  OpenResults();

  ListPane& subjects = app_.subjects_pane();
  if (!subjects.empty()) subjects.SetSelected(0, true);
  OnSubjectSelected();
  return 1;
}

void CIsDoc::LoadViewOptions() {
  CheckMarks& marks = app_.check_marks();
  for (const ViewKey& view : ViewKeys()) {
    marks.SetChecked(view.command_id, platform::ReadProfileInt(path_name_, "View", view.key,
                                                               view.default_on ? 1 : 0) != 0);
  }
  marks.SetChecked(kVerticalLayoutId, IsVerticalLayout(app_.program_path()));
  if (hooks_.show_view_letters) hooks_.show_view_letters();

  bool any_status = false;
  for (int id : kStatusIds) any_status = any_status || marks.IsChecked(id);
  if (!any_status && ReadProgramInt(app_.program_path(), "View", "VM", 1) != 0) {
    const MsgAnswer answer = app_.ui().ShowMessage(
        "Warning", "You have turned off viewing of all results.  Show this message in the future?",
        MsgButtons::kYesNo);
    if (answer == MsgAnswer::kNo && !WriteProgramFlag(app_.program_path(), "View", "VM", 0)) {
      ShowSettingsNotSaved(app_);
    }
  }
}

int CIsDoc::OnNewDocument() {
  if (loaded() && results_loading()) {
    app_.ui().ShowMessage("Warning", kWaitText);
    return 0;
  }
  if (RefusedWhileSearching()) return 0;
  DeleteContents();
  path_name_.clear();
  return 1;
}

void CIsDoc::DeleteContents() {
  if (!loaded()) return;
  subjects_.clear();
  app_.BeginClosingDocument(path_name_);
  CloseResults();
  app_.EndClosingDocument();
  loaded_ = 0;
}

void CIsDoc::OpenResults() {
  if (hooks_.open_results) results_table_ = hooks_.open_results();
}

void CIsDoc::CloseResults() { results_table_.reset(); }

void CIsDoc::OnFileNew() {
  // Nothing is made while the Results pane still fills: the open at the end
  // would be refused and leave a new document behind.
  if (loaded() && results_loading()) {
    app_.ui().ShowMessage("Warning", kWaitText);
    return;
  }
  if (RefusedWhileSearching()) return;
  FileDialogRequest request;
  request.kind = FileDialogRequest::Kind::kSave;
  request.title = app_.walk_through_mode() == 1 ? "New - Step One" : "New";
  request.filter = "Vabix (*.NUT) |*.NUT||";
  request.default_extension = "NUT";
  request.confirm_overwrite = true;
  const std::optional<std::string> chosen = app_.ui().ChooseFile(request);
  if (!chosen || chosen->empty()) return;
  std::string path = *chosen;
  // The dialog adds the default extension to a name typed without one; so
  // does this, whatever dialog answered.
  if (platform::FileNamePart(path).find('.') == std::string::npos) path += ".NUT";

  const std::string base = platform::StripExtension(platform::FileNamePart(path));
  const std::string dir = platform::JoinPath(platform::DirectoryPart(path), base + ".DIR");
  const std::string title(CutTo(base, kTitleSize - 1));

  if (dir.size() > kDirSize - 1 || !platform::CreateDirectoryOnce(dir).ok()) {
    MessageBoxRequest box;
    box.caption = dir;
    box.text = "Couldn't create directory\nNew File cancelled!";
    app_.ui().ShowMessageBox(box);
    return;
  }
  if (!platform::WriteProfileString(path, kDocSection, "Version", "1.1").ok() ||
      !platform::WriteProfileString(path, kDocSection, "Title", title).ok() ||
      !platform::WriteProfileString(path, kDocSection, "Dir", dir).ok()) {
    // The folder was made for this document alone and is still empty.
    const Status removed = platform::RemoveEmptyDirectory(dir);
    app_.ui().ShowMessage("Notice", "Couldn't write file\n" + path + "\nNew File cancelled!" +
                                        (removed.ok() ? "" : "\n" + removed.message()));
    return;
  }
  if (OnOpenDocument(path) && hooks_.start_guided_subject) hooks_.start_guided_subject(title);
}

int CIsDoc::OpenRecentFile(const std::string& path) {
  // A refusal while the Results pane fills says nothing about the file.
  const bool waiting = loaded() && results_loading();
  const int opened = OnOpenDocument(path);
  // An entry that no longer opens is taken off the list.
  if (!opened && !waiting) RemoveFromRecentFileList(app_.program_path(), path);
  return opened;
}

void CIsDoc::OnFileOpen() {
  if (loaded() && results_loading()) {
    app_.ui().ShowMessage("Warning", kWaitText);
    return;
  }
  if (RefusedWhileSearching()) return;
  FileDialogRequest request;
  request.kind = FileDialogRequest::Kind::kOpen;
  request.filter = "Vabix (*.NUT)|*.NUT||";
  const std::optional<std::string> chosen = app_.ui().ChooseFile(request);
  if (!chosen || chosen->empty()) return;
  OnOpenDocument(*chosen);
}

std::string CIsDoc::GetLogFilePath() const {
  if (path_name_.empty()) return "";
  const std::string base = platform::StripExtension(platform::FileNamePart(path_name_));
  return platform::JoinPath(data_dir_, base + ".LOG");
}

CSubject& CIsDoc::AppendSubject(std::unique_ptr<CSubject> subject) {
  subjects_.push_back(std::move(subject));
  return *subjects_.back();
}

CSubject* CIsDoc::SelectedSubject() {
  const std::vector<size_t> rows = app_.subjects_pane().SelectedRows();
  if (rows.empty()) return nullptr;
  const std::string& line = app_.subjects_pane().Text(rows.front());
  for (const auto& subject : subjects_) {
    if (subject->title() == line) return subject.get();
  }
  return nullptr;
}

void CIsDoc::OnSubjectSelected() {
  ListPane& searches = app_.searches_pane();
  if (CSubject* subject = SelectedSubject()) {
    subject->RefillSearchesPane();
  } else {
    searches.Clear();
  }
  searches.SelectAll(true);
  app_.ui().PumpMessages();
  RefillResultsPane();
}

bool CIsDoc::SelectSubjectByTitle(std::string_view title) {
  ListPane& subjects = app_.subjects_pane();
  const size_t row = subjects.FindPrefix(title);
  if (row == ListPane::kNone) return false;
  subjects.SetSelected(row, true);
  OnSubjectSelected();
  return true;
}

bool CIsDoc::OtherSearchTitled(const CSearch& search, std::string_view title) const {
  for (const auto& subject : subjects_) {
    if (subject->title() != search.subject().title()) continue;
    for (const auto& other : subject->searches()) {
      if (other.get() != &search && other->title() == title) return true;
    }
  }
  return false;
}

bool CIsDoc::DeleteSubject(CSubject& subject) {
  if (RefusedWhileSearching()) return false;
  const MsgAnswer answer = app_.ui().ShowMessage(
      "Warning", "Are you sure you want to delete " + subject.title() + "?", MsgButtons::kYesNo);
  if (answer != MsgAnswer::kYes) return false;
  // One at a time, each leaving the list as it goes: of two searches with
  // one title the second takes their rows with it.
  while (!subject.searches().empty()) {
    CSearch& search = *subject.searches().front();
    subject.DeleteSearch(search, false);
    subject.RemoveSearch(search);
  }

  // The subject's own line, also when another line begins with its title.
  ListPane& pane = app_.subjects_pane();
  size_t row = pane.FindPrefix(subject.title());
  for (size_t r = row; r != ListPane::kNone && r < pane.size() &&
                       StartsWithIgnoreCase(pane.Text(r), subject.title());
       ++r) {
    if (pane.Text(r) == subject.title()) {
      row = r;
      break;
    }
  }
  if (row != ListPane::kNone) pane.RemoveAt(row);

  // A file left behind would bring the subject back at the next open.
  if (!subject.file_path().empty()) {
    const Status removed = platform::RemoveFile(subject.file_path());
    if (!removed.ok()) {
      app_.ui().ShowMessage("Notice", "Couldn't delete file\n" + removed.message());
    }
  }
  for (auto it = subjects_.begin(); it != subjects_.end(); ++it) {
    if (it->get() == &subject) {
      subjects_.erase(it);
      break;
    }
  }
  return true;
}

void CIsDoc::RefillResultsPane() {
  if (app_.exit_when_done()) return;
  if (hooks_.load_results_pane) hooks_.load_results_pane();
}

bool CIsDoc::RefusedWhileSearching() {
  if (search_state_ == SearchState::kIdle) return false;
  app_.ui().ShowMessage("Warning", kSearchingText);
  return true;
}

}  // namespace vabix
