/*
 * Checks the settings path and module name derived from a program path, and the path of the
 * running executable. The programs named need not exist, because only their folder is tested for
 * being writable.
 */
#include "platform/paths.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/files.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"

namespace vabix::platform {
namespace {

TEST(PathsTest, IniBesideWritableProgram) {
  test::TempFolder folder;
  ASSERT_TRUE(CreateDirectoryOnce(folder.File("v.d")).ok());
  // Only the last dot of the file name counts: a.b.c gives a.b.INI, and the dot in the folder v.d
  // is left alone.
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
  const test::ScopedEnv config("XDG_CONFIG_HOME", folder.File("config"));
  // A folder that is not there cannot be written, also not by root.
  EXPECT_EQ(ProgramIniPathFor(folder.File("gone/vabix")), folder.File("config/vabix/vabix.INI"));
  // Asking for the path also creates the folders, here both config and vabix.
  EXPECT_TRUE(IsDirectory(folder.File("config/vabix")));
}

TEST(PathsTest, ExecutablePathIsThisTest) {
  const std::string exe = ExecutablePath();
  EXPECT_EQ(exe.front(), '/');
  // This is the name of the test binary, so renaming that binary means changing it here.
  EXPECT_EQ(FileNamePart(exe), "platform_tests");
  EXPECT_TRUE(FileExists(exe));
}

}  // namespace
}  // namespace vabix::platform
