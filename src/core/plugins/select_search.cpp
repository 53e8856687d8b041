/*
 * Lists the search engines in the program's folder, shows their descriptions and lets the chosen
 * one write a new search into a subject's file. AddOneSearch takes a search number from the
 * subject and runs the dialog with it. Opening the dialog fills the name and path lists and
 * selects the first row, which loads that engine's description. Creating a search hands the engine
 * the file and the number, then reads the section back into the subject.
 */
#include "core/plugins/select_search.h"

#include <memory>
#include <new>

#include "base/strings.h"
#include "core/document/is_doc.h"
#include "core/document/subject.h"
#include "core/env/app_context.h"
#include "core/plugins/engines.h"
#include "core/plugins/search_creation.h"
#include "plugin_api/search_plugin.h"

namespace vabix {

void ListSearchEngines(Ui& ui, const std::string& program_dir, std::vector<std::string>* names,
                       std::vector<std::string>* paths) {
  for (const std::string& path : FindEngineFiles(program_dir)) {
    platform::DynamicLibrary engine;
    if (!LoadEngine(ui, path, LoadFailureCaption::kWithErrorCode, &engine)) continue;
    GETSEARCHNAME_FN get_name = nullptr;
    if (!engine.LookupFunction("GETSEARCHNAME", &get_name).ok()) {
      ShowMissingExport(ui, "GETSEARCHNAME");
      continue;
    }
    // Zero-filled, so an engine that writes nothing yields an empty name and is reported below.
    char name[SEARCH_PLUGIN_NAME_SIZE] = {};
    get_name(name);
    // An engine that overruns its buffer still ends its name here.
    name[SEARCH_PLUGIN_NAME_SIZE - 1] = '\0';
    if (name[0] == '\0') {
      ui.ShowMessage("Error", "GETSEARCHNAME does not respond");
      continue;
    }
    // Both lists grow only here, after every check has passed, so one index names the same engine
    // in each.
    names->emplace_back(name);
    paths->push_back(path);
  }
}

bool ShowEngineDescription(Ui& ui, const std::string& path, std::string* description) {
  platform::DynamicLibrary engine;
  if (!LoadEngine(ui, path, LoadFailureCaption::kPlain, &engine)) return false;
  GETSEARCHDESCRIPTION_FN get_description = nullptr;
  if (!engine.LookupFunction("GETSEARCHDESCRIPTION", &get_description).ok()) {
    *description = "No Description Available";
    return true;
  }
  // The nothrow form gives null when memory runs out, which the next test turns into a message box
  // instead of an exception.
  std::unique_ptr<char[]> text(new (std::nothrow) char[SEARCH_PLUGIN_DESCRIPTION_SIZE]);
  if (!text) {
    ui.ShowMessage("Error", "Out of Memory");
    return true;
  }
  // The new array is not cleared, so without this an engine that writes nothing would leave stray
  // bytes to be read as text.
  text[0] = '\0';
  const int result = get_description(text.get());
  text[SEARCH_PLUGIN_DESCRIPTION_SIZE - 1] = '\0';
  // Tested before the text, so whatever a failed call left in the buffer is ignored.
  if (result < 0) {
    *description = "Description not loaded";
  } else if (text[0] == '\0') {
    *description = "Empty Description";
  } else {
    *description = text.get();
  }
  return true;
}

SelectSearchDialog::SelectSearchDialog(AppContext& app, CSubject& subject, int number)
    : app_(app), subject_(subject), title_(CutTo(subject.title(), 80)), number_(number) {}

std::string SelectSearchDialog::caption() const { return "Add Search for " + title_; }

void SelectSearchDialog::Open() {
  names_.clear();
  paths_.clear();
  ListSearchEngines(app_.ui(), GetProgramDir(app_.program_path()), &names_, &paths_);
  Select(names_.empty() ? -1 : 0);
}

void SelectSearchDialog::Select(int row) {
  // A row outside the list becomes -1, which makes CreateSearch do nothing.
  selected_ = row >= 0 && row < static_cast<int>(names_.size()) ? row : -1;
  if (selected_ < 0) return;
  ShowEngineDescription(app_.ui(), paths_[selected_], &description_);
}

void SelectSearchDialog::CreateSearch(void* owner) {
  if (selected_ < 0) return;
  // Any answer but 1 leaves the number alone, so the next attempt writes to the same section.
  if (RunSearchDialog(app_, owner, paths_[selected_], subject_.file_path(), number_) != 1) return;
  // The search is the section the engine was handed.
  subject_.AddSearchFromSection(number_);
  // The dialog holds a number already taken from the subject. If it opened with 5, it moves on to
  // 6 here, and the subject's counter must give up 6 as well, or a later search would be handed
  // the same section.
  ++number_;
  subject_.TakeNextSearchNumber();
}

void AddOneSearch(AppContext& app) {
  CSubject* subject = app.doc().SelectedSubject();
  if (subject == nullptr) return;
  SelectSearchDialog dialog(app, *subject, subject->TakeNextSearchNumber());
  if (!app.ui().RunSelectSearchDialog(dialog)) {
    MessageBoxRequest box;
    box.caption = " Cannot Create Dialog Box";
    box.text = "SELSRCH";
    box.modality = MsgModality::kSystem;
    app.ui().ShowMessageBox(box);
  }
  // The dialog can add several searches before it closes and does not say how many, so the pane is
  // refilled whatever happened.
  subject->RefillSearchesPane();
}

}  // namespace vabix
