#include "core/document/subject.h"

#include <algorithm>
#include <set>
#include <utility>

#include "base/strings.h"
#include "core/document/is_doc.h"
#include "core/env/app_context.h"
#include "core/env/settings.h"
#include "platform/files.h"
#include "platform/profile.h"

namespace vabix {

namespace {

constexpr char kHeader[] = "Header";
constexpr size_t kPrefixLength = 7;

// Characters a subject's file name leaves out: the ones the old file
// system refused, and those no Linux file name can hold or should hold.
bool IsDroppedFromFileName(unsigned char c) {
  return c == ' ' || c == '*' || c == '<' || c == '?' || c == '/' || c < 0x20 || c == 0x7f;
}

}  // namespace

std::optional<std::string> MakeSubjectFileName(std::string_view title, std::string_view data_dir) {
  std::string prefix;
  for (char c : title) {
    if (prefix.size() == kPrefixLength) break;
    if (!IsDroppedFromFileName(static_cast<unsigned char>(c))) prefix += c;
  }
  std::string folder(data_dir);
  if (folder.empty() || folder.back() != '/') folder += '/';
  static constexpr char kCandidates[] = "12345678ABCDEFGHIJKLMNOPQRSTUVWXY";
  for (const char* c = kCandidates; *c != '\0'; ++c) {
    std::string path = folder + prefix + *c + ".SSS";
    if (!platform::FileExists(path)) return path;
  }
  return std::nullopt;
}

CSubject* CreateSubject(CIsDoc& doc, std::string_view title) {
  AppContext& app = doc.app();
  const std::optional<std::string> file = MakeSubjectFileName(title, doc.data_dir());
  if (!file) {
    app.ui().ShowMessage("Overflow", "Couldn't add subject.  Too many with similar name");
    return nullptr;
  }
  const std::string_view kept = CutTo(title, CSubject::kMaxTitle);
  if (!platform::WriteProfileString(*file, kHeader, "Title", kept).ok()) {
    app.ui().ShowMessage("Error", "Couldn't write the single search file\n" + *file);
    return nullptr;
  }
  return &doc.AppendSubject(std::make_unique<CSubject>(app, *file));
}

CSubject::CSubject(AppContext& app, std::string file_path) : app_(app) {
  if (file_path.empty()) {
    MessageBoxRequest box;
    box.caption = "Error";
    box.text = "Missing Single Search File";
    box.modality = MsgModality::kSystem;
    app_.ui().ShowMessageBox(box);
  } else {
    file_path_ = std::move(file_path);
  }
  Load();
}

CSubject::~CSubject() = default;

void CSubject::Load() {
  search_counter_ = 1;
  searches_.clear();
  title_ = file_path_.empty()
               ? std::string("None")
               : platform::ReadProfileString(file_path_, kHeader, "Title", "None", kMaxTitle + 1);

  ListPane& pane = app_.subjects_pane();
  pane.SetSelected(pane.AddSorted(title_), true);

  if (file_path_.empty()) return;
  // Only sections named 1 to 299 in decimal can hold a search; the file is
  // read once for their names, and each one's title as the loop reaches it.
  std::set<int> numbered;
  for (const std::string& name : platform::ReadProfileSectionNames(file_path_)) {
    for (int i = 1; i <= kMaxSearchNumber; ++i) {
      if (name == std::to_string(i)) numbered.insert(i);
    }
  }
  for (int i : numbered) {
    const std::string title =
        platform::ReadProfileString(file_path_, std::to_string(i), "Title", "", kMaxTitle + 1);
    if (title.empty()) continue;
    search_counter_ = i;
    AddSearchFromSection(i);
  }
}

CSearch* CSubject::FindSearch(std::string_view title) {
  for (const auto& search : searches_) {
    if (search->title() == title) return search.get();
  }
  return nullptr;
}

CSearch* CSubject::SelectedSearch() {
  const ListPane& pane = app_.searches_pane();
  const size_t row = pane.current();
  if (row == ListPane::kNone || row >= pane.size()) return nullptr;
  for (const auto& search : searches_) {
    if (search->section() == pane.Companion(row, 0) && search->title() == pane.Text(row)) {
      return search.get();
    }
  }
  return nullptr;
}

int CSubject::TakeNextSearchNumber() { return ++search_counter_; }

CSearch& CSubject::AddSearchFromSection(int number) {
  searches_.push_back(std::make_unique<CSearch>(*this, number));
  return *searches_.back();
}

CSearch* CSubject::FindOrAddSearch(std::string_view title, std::string_view source) {
  if (CSearch* found = FindSearch(title)) return found;
  // A section past 299 is never read back: the search and its results would
  // be gone at the next open.
  if (search_counter_ >= kMaxSearchNumber) {
    ShowLimitMessage(app_, 5002);
    return nullptr;
  }
  const int number = TakeNextSearchNumber();
  const std::string section = std::to_string(number);
  if (!platform::WriteProfileString(file_path_, section, "Title", CutTo(title, kMaxTitle)).ok() ||
      !platform::WriteProfileString(file_path_, section, "Server", std::nullopt).ok() ||
      !platform::WriteProfileString(file_path_, section, "Source", source).ok()) {
    ShowLimitMessage(app_, 5002);
    return nullptr;
  }
  CSearch& search = AddSearchFromSection(number);
  RefillSearchesPane();
  return &search;
}

void CSubject::RefillSearchesPane() {
  ListPane& pane = app_.searches_pane();
  pane.Clear();
  for (const auto& search : searches_) {
    const size_t row = pane.AddSorted(search->title(), search->section());
    search->set_list_position(static_cast<int>(row));
  }
}

void CSubject::RetitleSearch(CSearch& search) {
  const std::string old_title = search.title();
  search.ReadTitle();
  if (search.title() == old_title) return;
  ListPane& pane = app_.searches_pane();
  for (size_t row = 0; row < pane.size(); ++row) {
    if (pane.Text(row) != old_title || pane.Companion(row, 0) != search.section()) continue;
    const bool selected = pane.IsSelected(row);
    const bool current = pane.current() == row;
    pane.RemoveAt(row);
    const size_t moved = pane.AddSorted(search.title(), search.section());
    search.set_list_position(static_cast<int>(moved));
    if (selected) pane.SetSelected(moved, true);
    if (current) pane.SetCurrent(moved);
    return;
  }
}

MsgAnswer CSubject::DeleteSearch(CSearch& search, bool confirm) {
  if (confirm) {
    const MsgAnswer answer = app_.ui().ShowMessage(
        "Warning", "Are you sure you want to delete " + search.title() + "?", MsgButtons::kYesNo);
    if (answer != MsgAnswer::kYes) return MsgAnswer::kNo;
  }
  CIsDoc& doc = app_.doc();
  // Rows name their search by its title: while another search keeps the
  // title, they are its rows as well and stay.
  if (doc.hooks().delete_results && !doc.OtherSearchTitled(search, search.title())) {
    doc.hooks().delete_results(title_, search.title());
  }
  if (!file_path_.empty()) {
    // A section left behind would bring the search back at the next open.
    const Status removed =
        platform::WriteProfileString(file_path_, search.section(), std::nullopt, std::nullopt);
    if (!removed.ok()) {
      app_.ui().ShowMessage("Notice", "Couldn't write file\n" + removed.message());
    }
  }

  // The search's own line (title and number), or else the first line that
  // begins with its title.
  ListPane& pane = app_.searches_pane();
  size_t row = pane.FindPrefix(search.title());
  for (size_t r = 0; r < pane.size(); ++r) {
    if (pane.Text(r) == search.title() && pane.Companion(r, 0) == search.section()) {
      row = r;
      break;
    }
  }
  if (row != ListPane::kNone) pane.RemoveAt(row);
  return MsgAnswer::kYes;
}

void CSubject::RemoveSearch(CSearch& search) {
  auto it = std::find_if(searches_.begin(), searches_.end(),
                         [&](const auto& s) { return s.get() == &search; });
  if (it != searches_.end()) searches_.erase(it);
}

void CSubject::DeleteSelectedSearches() {
  if (app_.doc().RefusedWhileSearching()) return;
  const ListPane& pane = app_.searches_pane();
  // Each line's title and number: of two searches with one title, the one
  // whose line is selected is deleted.
  std::vector<std::pair<std::string, std::string>> lines;
  for (size_t row : pane.SelectedRows()) lines.emplace_back(pane.Text(row), pane.Companion(row, 0));
  for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
    CSearch* search = nullptr;
    for (const auto& candidate : searches_) {
      if (candidate->title() == it->first && candidate->section() == it->second) {
        search = candidate.get();
        break;
      }
    }
    if (search == nullptr) search = FindSearch(it->first);
    if (search == nullptr) continue;
    if (DeleteSearch(*search, true) == MsgAnswer::kYes) RemoveSearch(*search);
  }
}

void CSubject::RunSearches(bool all, const std::function<int(CSearch&)>& run_search) {
  for (size_t i = 0; i < searches_.size(); ++i) {
    if (IsStopRequested(app_)) break;
    CSearch& search = *searches_[i];
    if (all || IsSearchSelected(search)) run_search(search);
  }
}

bool CSubject::IsSearchSelected(const CSearch& search) {
  const ListPane& pane = app_.searches_pane();
  const std::string number = std::to_string(search.number());
  auto is_its_line = [&](size_t row) {
    return pane.Companion(row, 0) == number && pane.Text(row) == search.title();
  };
  // The remembered position moves when lines are added above it later, so
  // it is checked and the line looked for when it no longer holds.
  size_t row = static_cast<size_t>(search.list_position());
  if (search.list_position() < 0 || row >= pane.size() || !is_its_line(row)) {
    row = ListPane::kNone;
    for (size_t r = 0; r < pane.size(); ++r) {
      if (is_its_line(r)) {
        row = r;
        break;
      }
    }
  }
  return row != ListPane::kNone && pane.IsSelected(row);
}

}  // namespace vabix
