#include "core/plugins/search_creation.h"

#include <cstring>

#include "core/document/is_doc.h"
#include "core/document/search.h"
#include "core/document/subject.h"
#include "core/env/app_context.h"
#include "core/env/settings.h"
#include "core/plugins/engines.h"
#include "core/plugins/wizard_state.h"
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
    RunSearchDialog(app, app.ui().PluginWindow(), EngineForStoredPath(stored), file,
                    search.number());
    // The dialog may have given the search another title.
    search.subject().RetitleSearch(search);
    app.ui().ShowActivePane(static_cast<int>(app.pane_state().active));
    return 0;
  }
  const std::string source =
      platform::ReadProfileString(file, section, "Source", "", kStoredPathSize);
  if (!source.empty()) app.ui().ShowMessage("Search", "Source: " + source);
  return 0;
}

}  // namespace vabix
