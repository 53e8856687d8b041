#include "core/plugins/search_creation.h"

#include <cstring>

#include "core/document/is_doc.h"
#include "core/document/search.h"
#include "core/document/subject.h"
#include "core/env/app_context.h"
#include "core/env/settings.h"
#include "core/plugins/engines.h"
#include "core/plugins/wizard_state.h"
#include "core/results/result_retitle.h"
#include "core/results/result_table.h"
#include "platform/profile.h"
#include "plugin_api/search_plugin.h"

namespace vabix {
namespace {

// "Too many searches.  Windows limits exceeded."
constexpr int kSearchLimitString = 5002;
// Longest "DLL" and "Source" values read.
constexpr size_t kStoredPathSize = 256;

// Remembers which library made the definition in `section`.
void WriteEngineKey(AppContext& app, const std::string& file, const std::string& section,
                    const std::string& library) {
  if (!platform::WriteProfileString(file, section, "DLL", library).ok()) {
    ShowLimitMessage(app, kSearchLimitString);
  }
}

// A section the subject loader would never read back; the search would be
// lost with the next load.
bool PastSearchNumbers(int number) { return number > CSubject::kMaxSearchNumber; }

// After the engine's dialog: when it gave the search another title, the
// search's results take it too, or, when they cannot, the old title goes
// back into the section so that search and results still meet.
void KeepResultsWithSearch(AppContext& app, CSearch& search, const std::string& old_title) {
  const std::string& file = search.subject().file_path();
  const std::string section = search.section();
  const std::string new_title =
      platform::ReadProfileString(file, section, "Title", "None", CSearch::kMaxTitle + 1);
  if (new_title == old_title) return;
  CIsDoc& doc = app.doc();
  const std::string& subject = search.subject().title();
  MessageBoxRequest refusal;
  if (doc.OtherSearchTitled(search, new_title)) {
    // The two would share every result from then on, and deleting either
    // would delete the other's.
    refusal.caption = "Notice";
    refusal.text = subject + " already has a search titled " + new_title + ".";
  } else if (CResultTable* table = doc.results_table(); table == nullptr || !table->is_open()) {
    refusal.caption = "Error";
    refusal.text = "The results of " + old_title +
                   " cannot take a new title while the results table is not open.";
  } else {
    SearchRetitle done;
    const Status s = RetitleSearchResults(*table, subject, old_title, new_title,
                                          doc.OtherSearchTitled(search, old_title), &done);
    if (done.collides) {
      refusal.caption = "Notice";
      refusal.text = "Results of an earlier search titled " + new_title + " of " + subject +
                     " hold links of " + old_title +
                     " (Pack and Reindex Results removes deleted ones).";
    } else if (!s.ok() && done.rows == 0) {
      // The table has said why; nothing was changed.
      refusal.caption = "Error";
      refusal.text = "The results of " + old_title + " could not take the title " + new_title + ".";
    }
    // A write that failed after some rows took the new title has been
    // reported by the table, which stores nothing more; those rows are the
    // search's under its new title.
  }
  if (refusal.text.empty()) return;
  const Status restored = platform::WriteProfileString(file, section, "Title", old_title);
  if (!restored.ok()) {
    app.ui().ShowMessage("Error", "Couldn't write file\n" + restored.message());
    return;
  }
  refusal.text += "\nThe search keeps its title " + old_title + ".";
  app.ui().ShowMessageBox(refusal);
}

}  // namespace

int RunSearchDialog(AppContext& app, void* owner, const std::string& library,
                    const std::string& file, int number) {
  Ui& ui = app.ui();
  platform::DynamicLibrary engine;
  if (!LoadEngine(ui, library, LoadFailureCaption::kPlain, &engine)) return 0;
  DOSEARCHDIALOG_FN dialog = nullptr;
  if (!engine.LookupFunction("DOSEARCHDIALOG", &dialog).ok()) {
    ShowMissingExport(ui, "DOSEARCHDIALOG");
    return 0;
  }
  if (number == 0) {
    ui.ShowMessage("Error", "Can't add section 0");
    return 0;
  }
  if (PastSearchNumbers(number)) {
    ShowLimitMessage(app, kSearchLimitString);
    return 0;
  }
  // Without a display nobody could answer the engine's dialog.
  if (!ui.CanShowPluginDialogs()) return SEARCH_PLUGIN_CANCEL;
  const std::string section = std::to_string(number);
  const int result = dialog(owner, file.c_str(), section.c_str());
  // The definition is read only after the engine is gone; "DLL" is the
  // program's own key.
  engine.Close();
  if (result == SEARCH_PLUGIN_OK) WriteEngineKey(app, file, section, library);
  return result;
}

bool CreateGeneralSearch(AppContext& app, const std::string& library, const WizardState& state,
                         int number, char* keywords) {
  Ui& ui = app.ui();
  bool asked = false;
  platform::DynamicLibrary engine;
  if (LoadEngine(ui, library, LoadFailureCaption::kPlain, &engine)) {
    ISGENERALSEARCH_FN is_general = nullptr;
    GETSEARCHNAME_FN get_name = nullptr;
    DOGENERALSEARCH_FN general = nullptr;
    if (!engine.LookupFunction("ISGENERALSEARCH", &is_general).ok()) {
      ShowMissingExport(ui, "ISGENERALSEARCH");
    } else if (is_general() != 0) {
      // The name only labels the status line; without one the search is
      // still made.
      if (!engine.LookupFunction("GETSEARCHNAME", &get_name).ok()) {
        ShowMissingExport(ui, "GETSEARCHNAME");
      } else {
        char name[SEARCH_PLUGIN_NAME_SIZE] = {};
        get_name(name);
        name[SEARCH_PLUGIN_NAME_SIZE - 1] = '\0';
        if (name[0] == '\0') {
          ui.ShowMessage("Error", "GETSEARCHNAME does not respond");
        } else {
          ui.SetStatusText(std::string("Creating search for ") + name);
        }
      }
      if (!engine.LookupFunction("DOGENERALSEARCH", &general).ok()) {
        ShowMissingExport(ui, "DOGENERALSEARCH");
      } else {
        const std::string section = std::to_string(number);
        CSubject& subject = *state.subject;
        general(ui.PluginWindow(), subject.file_path().c_str(), section.c_str(),
                subject.title().c_str(), keywords, state.and_words);
        keywords[SEARCH_PLUGIN_KEYWORDS_SIZE - 1] = '\0';
        engine.Close();
        WriteEngineKey(app, subject.file_path(), section, library);
        asked = true;
      }
    }
  }
  engine.Close();
  ui.SetStatusText("Wyz Complete");
  return asked;
}

int CreateGeneralSearches(AppContext& app, WizardState& state) {
  CSubject& subject = *state.subject;
  subject.TakeNextSearchNumber();
  char keywords[SEARCH_PLUGIN_KEYWORDS_SIZE] = {};
  std::strncpy(keywords, state.keywords.c_str(), SEARCH_PLUGIN_KEYWORDS_SIZE - 1);
  for (const std::string& library : FindEngineFiles(GetProgramDir(app.program_path()))) {
    const int number = subject.search_counter();
    if (PastSearchNumbers(number)) {
      ShowLimitMessage(app, kSearchLimitString);
      break;
    }
    if (CreateGeneralSearch(app, library, state, number, keywords)) {
      subject.AddSearchFromSection(number);
      subject.TakeNextSearchNumber();
    }
  }
  state.keywords = keywords;
  app.doc().OnSubjectSelected();
  return 0;
}

std::string EngineForStoredPath(const std::string& stored) {
  const size_t name_start = stored.rfind('/') == std::string::npos ? 0 : stored.rfind('/') + 1;
  const size_t dll = stored.find(".DLL", name_start);
  if (dll == std::string::npos) return stored;
  return stored.substr(0, dll) + ".S32";
}

int EditSearch(AppContext& app, CSearch& search) {
  const std::string& file = search.subject().file_path();
  const std::string section = search.section();
  const std::string stored = platform::ReadProfileString(file, section, "DLL", "", kStoredPathSize);
  if (!stored.empty()) {
    const std::string old_title = search.title();
    RunSearchDialog(app, app.ui().PluginWindow(), EngineForStoredPath(stored), file,
                    search.number());
    // The dialog may have given the search another title.
    KeepResultsWithSearch(app, search, old_title);
    search.subject().RetitleSearch(search);
    if (search.title() != old_title) app.doc().RefillResultsPane();
    app.ui().ShowActivePane(static_cast<int>(app.pane_state().active));
    return 0;
  }
  const std::string source =
      platform::ReadProfileString(file, section, "Source", "", kStoredPathSize);
  if (!source.empty()) app.ui().ShowMessage("Search", "Source: " + source);
  return 0;
}

}  // namespace vabix
