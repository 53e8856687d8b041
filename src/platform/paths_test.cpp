#include "platform/paths.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/files.h"
#include "support/temp_folder.h"

namespace vabix::platform {
namespace {

TEST(PathsTest, IniBesideWritableProgram) {
  test::TempFolder folder;
  ASSERT_TRUE(CreateDirectoryOnce(folder.File("v.d")).ok());
  struct Case {
    const char* program;
    const char* ini;
    const char* module;
  } cases[] = {
      {"vabix", "vabix.INI", "vabix"},
      {"VABIX32.EXE", "VABIX32.INI", "VABIX32"},
      {"v.d/vabix", "v.d/vabix.INI", "vabix"},
      {"a.b.c", "a.b.INI", "a.b"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ProgramIniPathFor(folder.File(c.program)), folder.File(c.ini)) << c.program;
    EXPECT_EQ(ModuleNameFor(folder.File(c.program)), c.module) << c.program;
  }
}

TEST(PathsTest, IniInConfigFolderWhenProgramFolderIsNotWritable) {
  test::TempFolder folder;
  const char* old = std::getenv("XDG_CONFIG_HOME");
  const std::string saved = old != nullptr ? old : "";
  ::setenv("XDG_CONFIG_HOME", folder.File("config").c_str(), 1);
  // A folder that is not there cannot be written, also not by root.
  EXPECT_EQ(ProgramIniPathFor(folder.File("gone/vabix")), folder.File("config/vabix/vabix.INI"));
  EXPECT_TRUE(IsDirectory(folder.File("config/vabix")));
  if (old != nullptr) {
    ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
  } else {
    ::unsetenv("XDG_CONFIG_HOME");
  }
}

TEST(PathsTest, ExecutablePathIsThisTest) {
  const std::string exe = ExecutablePath();
  EXPECT_EQ(exe.front(), '/');
  EXPECT_EQ(FileNamePart(exe), "platform_tests");
  EXPECT_TRUE(FileExists(exe));
}

}  // namespace
}  // namespace vabix::platform
