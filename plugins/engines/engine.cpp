// One engine of the preset table (presets.h), chosen when the library is
// built (ENGINE_PRESET names its id). It implements every export of the
// plug-in contract and keeps nothing between calls.
#include <QWidget>
#include <cstring>
#include <string>

#include "engine_dialog.h"
#include "plugin_api/search_plugin.h"
#include "presets.h"

namespace {

// The result is dereferenced at once, so ENGINE_PRESET must name an id that is in the table.
const engines::Preset& ThisPreset() { return *engines::FindPreset(ENGINE_PRESET); }

// The buffer needs room for limit + 1 bytes: up to limit bytes of text and the NUL, which the
// returned length leaves out.
int WriteText(const char* text, size_t limit, char* buffer) {
  size_t n = std::strlen(text);
  if (n > limit) n = limit;
  std::memcpy(buffer, text, n);
  buffer[n] = '\0';
  return static_cast<int>(n);
}

}  // namespace

extern "C" {

// A preset with user_template set answers 0; its dialog is also the one that shows the template
// fields.
SEARCH_PLUGIN_EXPORT int ISGENERALSEARCH(void) { return ThisPreset().user_template ? 0 : 1; }

SEARCH_PLUGIN_EXPORT int GETSEARCHNAME(char* name) {
  // A null buffer gives 0 here but -1 from the description and author exports.
  if (name == nullptr) return 0;
  return WriteText(ThisPreset().name, SEARCH_PLUGIN_NAME_SIZE - 1, name);
}

SEARCH_PLUGIN_EXPORT int GETSEARCHDESCRIPTION(char* text) {
  if (text == nullptr) return -1;
  return WriteText(ThisPreset().description, SEARCH_PLUGIN_DESCRIPTION_SIZE - 1, text);
}

SEARCH_PLUGIN_EXPORT int GETSEARCHAUTHOR(char* text) {
  if (text == nullptr) return -1;
  return WriteText("The Vabix developers", SEARCH_PLUGIN_DESCRIPTION_SIZE - 1, text);
}

// The window and the subject are not used. The answer 0 covers a null argument as well as a false
// result from WriteGeneralSearch.
SEARCH_PLUGIN_EXPORT int DOGENERALSEARCH(void* /*window*/, const char* file, const char* section,
                                         const char* /*subject*/, char* keywords, int and_words) {
  if (file == nullptr || section == nullptr || keywords == nullptr) return 0;
  return engines::WriteGeneralSearch(ThisPreset(), file, section, keywords, and_words) ? 1 : 0;
}

SEARCH_PLUGIN_EXPORT int DOSEARCHDIALOG(void* window, const char* file, const char* section) {
  if (file == nullptr || section == nullptr) return SEARCH_PLUGIN_NO_DIALOG;
  // The record lives only for this call, so the dialog starts from what the section holds now.
  engines::SearchRecord record = engines::ReadRecord(file, section);
  return engines::RunEngineDialog(static_cast<QWidget*>(window), ThisPreset(), record);
}

SEARCH_PLUGIN_EXPORT int WEP(int /*reserved*/) { return 1; }

}  // extern "C"
