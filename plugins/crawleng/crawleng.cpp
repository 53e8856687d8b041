// CRAWLENG.S32: the search engine for the WebCrawler query service. It
// implements every export of the plug-in contract; the library keeps nothing
// between calls.
#include <QWidget>
#include <cstring>

#include "definition.h"
#include "plugin_api/search_plugin.h"
#include "search_dialog.h"
#include "string_table.h"

extern "C" {

SEARCH_PLUGIN_EXPORT int ISGENERALSEARCH(void) { return 1; }

SEARCH_PLUGIN_EXPORT int GETSEARCHNAME(char* name) {
  return crawleng::BuildText(crawleng::kNameBase, crawleng::kNameLimit, name);
}

SEARCH_PLUGIN_EXPORT int GETSEARCHDESCRIPTION(char* text) {
  return crawleng::BuildText(crawleng::kDescriptionBase, crawleng::kTextLimit, text);
}

SEARCH_PLUGIN_EXPORT int GETSEARCHAUTHOR(char* text) {
  return crawleng::BuildText(crawleng::kAuthorBase, crawleng::kTextLimit, text);
}

SEARCH_PLUGIN_EXPORT int DOGENERALSEARCH(void* /*window*/, const char* file, const char* section,
                                         const char* /*subject*/, char* keywords, int and_words) {
  if (file == nullptr || section == nullptr || keywords == nullptr) return 0;
  return crawleng::WriteGeneralSearch(file, section, keywords, and_words) ? 1 : 0;
}

SEARCH_PLUGIN_EXPORT int DOSEARCHDIALOG(void* window, const char* file, const char* section) {
  if (file == nullptr || section == nullptr) return SEARCH_PLUGIN_NO_DIALOG;
  // One record for the one dialog that can be open.
  static crawleng::SearchRecord record;
  if (!crawleng::ReadRecord(file, section, &record)) return SEARCH_PLUGIN_NO_DIALOG;
  return crawleng::RunSearchDialog(static_cast<QWidget*>(window), record);
}

SEARCH_PLUGIN_EXPORT int WEP(int /*reserved*/) { return 1; }

}  // extern "C"
