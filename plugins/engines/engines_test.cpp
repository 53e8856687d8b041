/*
 * Opens the built library of each preset, named by its id, and compares what its exports answer
 * with the row of the preset table. An engine that needs no user template then runs a general
 * search from fixed keywords, and the definition it writes is read back through the program's own
 * reader. The searches share one file in a temporary folder, each under its own section number.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "core/plugins/search_definition.h"
#include "platform/dynlib.h"
#include "plugin_api/search_plugin.h"
#include "presets.h"
#include "support/engine_exports.h"
#include "support/temp_folder.h"

namespace engines {
namespace {

using vabix::platform::DynamicLibrary;

// Without the variable the libraries are looked for in the current directory: DDGHTML becomes
// ./DDGHTML.S32.
std::string EnginePath(const std::string& id) {
  const char* bin = std::getenv("VABIX_BIN_DIR");
  return std::string(bin != nullptr ? bin : ".") + "/" + id + ".S32";
}

// Each built library answers as its preset says and writes the definition
// the program reads.
TEST(EnginesTest, EachLibraryIsItsPreset) {
  vabix::test::TempFolder folder;
  const std::string file = folder.File("NEWS.SSS");
  int section = 0;
  for (const Preset& preset : Presets()) {
    DynamicLibrary engine;
    ASSERT_TRUE(engine.Open(EnginePath(preset.id)).ok()) << preset.id;
    vabix::test::EngineExports exports;
    ASSERT_TRUE(vabix::test::LookUpExports(engine, &exports)) << preset.id;
    const auto& [is_general, get_name, get_description, get_author, general, dialog, wep] = exports;

    char name[SEARCH_PLUGIN_NAME_SIZE];
    EXPECT_EQ(get_name(name), static_cast<int>(std::strlen(preset.name))) << preset.id;
    EXPECT_STREQ(name, preset.name);
    std::string description(SEARCH_PLUGIN_DESCRIPTION_SIZE, '\0');
    EXPECT_GT(get_description(description.data()), 0) << preset.id;
    EXPECT_EQ(is_general() != 0, !preset.user_template) << preset.id;
    if (preset.user_template) continue;

    const std::string number = std::to_string(++section);
    // A writable array, because a general search may cut the keywords in place.
    char keywords[SEARCH_PLUGIN_KEYWORDS_SIZE] = "caf\xC3\xA9 cr\xC3\xA8me & co";
    EXPECT_EQ(general(nullptr, file.c_str(), number.c_str(), "News", keywords, 1), 1);
    vabix::SearchDefinition def = vabix::ReadSearchDefinition(file, number);
    EXPECT_EQ(def.title, std::string(preset.name) + "-caf\xC3\xA9 cr\xC3\xA8me & co");
    EXPECT_EQ(def.scheme, "https") << preset.id;
    EXPECT_EQ(def.server, preset.server) << preset.id;
    EXPECT_EQ(def.type, preset.type) << preset.id;
    // A POST carries the keywords in its form data, so only a GET address can show the encoded
    // word.
    EXPECT_NE(def.url.find(std::string(preset.type) == "POST" ? "/" : "caf%C3%A9"),
              std::string::npos)
        << preset.id << ": " << def.url;
    EXPECT_EQ(vabix::ReadExclusionRules(file, number).size(), preset.rules.size()) << preset.id;
  }
}

}  // namespace
}  // namespace engines
