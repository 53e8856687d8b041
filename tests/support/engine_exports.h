#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/dynlib.h"
#include "plugin_api/search_plugin.h"

// Every export of the engines' C contract, looked up in a built engine.
namespace vabix::test {

struct EngineExports {
  ISGENERALSEARCH_FN is_general = nullptr;
  GETSEARCHNAME_FN get_name = nullptr;
  GETSEARCHDESCRIPTION_FN get_description = nullptr;
  GETSEARCHAUTHOR_FN get_author = nullptr;
  DOGENERALSEARCH_FN general = nullptr;
  DOSEARCHDIALOG_FN dialog = nullptr;
  WEP_FN wep = nullptr;
};

// Looks up all seven exports of `engine` into `out`; the failure names every
// one that is missing. REQUIRES: engine.is_open().
inline ::testing::AssertionResult LookUpExports(const platform::DynamicLibrary& engine,
                                                EngineExports* out) {
  std::string missing;
  auto look_up = [&](const char* name, auto** function) {
    if (!engine.LookupFunction(name, function).ok()) missing += std::string(" ") + name;
  };
  look_up("ISGENERALSEARCH", &out->is_general);
  look_up("GETSEARCHNAME", &out->get_name);
  look_up("GETSEARCHDESCRIPTION", &out->get_description);
  look_up("GETSEARCHAUTHOR", &out->get_author);
  look_up("DOGENERALSEARCH", &out->general);
  look_up("DOSEARCHDIALOG", &out->dialog);
  look_up("WEP", &out->wep);
  if (missing.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "missing exports:" << missing;
}

}  // namespace vabix::test
