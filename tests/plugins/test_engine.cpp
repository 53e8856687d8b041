// Engines that each keep or break one rule of the contract; the build makes
// one library per ENGINE_* definition.
//   NONAME     no GETSEARCHNAME and no GETSEARCHDESCRIPTION
//   EMPTYNAME  answers an empty name
//   NOGENERAL  ISGENERALSEARCH answers 0
//   CANCELS    its dialog is cancelled
//   WRITES     its dialog writes "Title=Dialog <section>" and confirms; its
//              general search cuts the keywords to three characters
// Every general search writes "Title=<name>-<keywords>". Each call of
// DOGENERALSEARCH and DOSEARCHDIALOG appends "<export> <section>" as a line
// to the file "<file>.trace", so tests see what was called.
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/profile.h"
#include "plugin_api/search_plugin.h"

namespace {

#if defined(ENGINE_NONAME)
constexpr char kName[] = "NoName";
#elif defined(ENGINE_EMPTYNAME)
constexpr char kName[] = "";
#elif defined(ENGINE_NOGENERAL)
constexpr char kName[] = "NoGeneral";
#elif defined(ENGINE_CANCELS)
constexpr char kName[] = "Cancels";
#else
constexpr char kName[] = "Writes";
#endif

bool Write(const char* file, const char* section, const char* key, const std::string& value) {
  return vabix::platform::WriteProfileString(file, section, key, value).ok();
}

void Trace(const char* file, const char* what, const char* section) {
  if (FILE* trace = std::fopen((std::string(file) + ".trace").c_str(), "a")) {
    std::fprintf(trace, "%s %s\n", what, section);
    std::fclose(trace);
  }
}

}  // namespace

extern "C" {

SEARCH_PLUGIN_EXPORT int ISGENERALSEARCH(void) {
#if defined(ENGINE_NOGENERAL)
  return 0;
#else
  return 1;
#endif
}

#if !defined(ENGINE_NONAME)
SEARCH_PLUGIN_EXPORT int GETSEARCHNAME(char* name) {
  std::snprintf(name, SEARCH_PLUGIN_NAME_SIZE, "%s", kName);
  return static_cast<int>(std::strlen(name));
}
#endif

#if !defined(ENGINE_NONAME)
SEARCH_PLUGIN_EXPORT int GETSEARCHDESCRIPTION(char* text) {
#if defined(ENGINE_CANCELS)
  // A failure.
  text[0] = '\0';
  return -1;
#elif defined(ENGINE_NOGENERAL)
  text[0] = '\0';
  return 0;
#else
  std::snprintf(text, SEARCH_PLUGIN_DESCRIPTION_SIZE, "About %s", kName);
  return static_cast<int>(std::strlen(text));
#endif
}
#endif

SEARCH_PLUGIN_EXPORT int GETSEARCHAUTHOR(char* text) {
  text[0] = '\0';
  return 0;
}

SEARCH_PLUGIN_EXPORT int DOGENERALSEARCH(void*, const char* file, const char* section, const char*,
                                         char* keywords, int) {
#if defined(ENGINE_WRITES)
  if (std::strlen(keywords) > 3) keywords[3] = '\0';
#endif
  Trace(file, "DOGENERALSEARCH", section);
  return Write(file, section, "Title", std::string(kName) + "-" + keywords);
}

SEARCH_PLUGIN_EXPORT int DOSEARCHDIALOG(void*, const char* file, const char* section) {
  Trace(file, "DOSEARCHDIALOG", section);
#if defined(ENGINE_WRITES)
  return Write(file, section, "Title", std::string("Dialog ") + section) ? 1 : 2;
#else
  return 2;
#endif
}

SEARCH_PLUGIN_EXPORT int WEP(int) { return 1; }

}  // extern "C"
