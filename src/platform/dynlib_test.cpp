/*
 * Exercises DynamicLibrary on a module whose path is set at build time: loading, calling, moving
 * and unloading, the text of failures, and how a bare file name is resolved.
 */
#include "platform/dynlib.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/files.h"
#include "support/temp_folder.h"

namespace vabix::platform {
namespace {

const char kModule[] = VABIX_DYNLIB_TEST_MODULE;

bool StillLoaded(const char* path) {
  // RTLD_NOLOAD gives a handle only if the library is already loaded. That handle counts as a
  // reference, so it is closed again; otherwise this check would itself keep the library loaded.
  void* handle = ::dlopen(path, RTLD_NOW | RTLD_NOLOAD);
  if (handle == nullptr) return false;
  ::dlclose(handle);
  return true;
}

TEST(DynamicLibraryTest, LoadsCallsAndUnloads) {
  {
    DynamicLibrary lib;
    ASSERT_TRUE(lib.Open(kModule).ok());
    int (*answer)() = nullptr;
    ASSERT_TRUE(lib.LookupFunction("VabixTestAnswer", &answer).ok());
    EXPECT_EQ(answer(), 42);
    EXPECT_TRUE(StillLoaded(kModule));

    void* address = nullptr;
    const Status missing = lib.Lookup("NoSuchExport", &address);
    EXPECT_TRUE(missing.IsNotFound());
    EXPECT_NE(missing.message().find("NoSuchExport"), std::string::npos) << missing.message();
    EXPECT_EQ(address, nullptr);

    // The move empties lib, so at the end of the block only moved closes the handle.
    DynamicLibrary moved = std::move(lib);
    EXPECT_FALSE(lib.is_open());
    EXPECT_TRUE(moved.is_open());
  }
  EXPECT_EQ(StillLoaded(kModule), kLibrariesStayMapped);
}

TEST(DynamicLibraryTest, FailuresCarryTheLoaderText) {
  test::TempFolder folder;
  const std::string not_a_library = folder.Write("FAKE.S32", "not a library");
  // One file exists but is no library, the other does not exist; both messages must name the path.
  struct Case {
    std::string path;
  } cases[] = {{not_a_library}, {folder.File("MISSING.S32")}};
  for (const Case& c : cases) {
    DynamicLibrary lib;
    const Status s = lib.Open(c.path);
    EXPECT_FALSE(s.ok()) << c.path;
    EXPECT_FALSE(lib.is_open());
    EXPECT_NE(s.message().find(c.path), std::string::npos) << s.message();
  }
  DynamicLibrary closed;
  void* address = nullptr;
  EXPECT_FALSE(closed.Lookup("VabixTestAnswer", &address).ok());
}

TEST(DynamicLibraryTest, NameWithoutFolderIsInCurrentFolder) {
  const std::string module = kModule;
  const std::string cwd = CurrentDirectory();
  // The current folder belongs to the whole process, so it is put back at the end for later tests.
  ASSERT_EQ(::chdir(DirectoryPart(module).c_str()), 0);
  DynamicLibrary local;
  EXPECT_TRUE(local.Open(FileNamePart(module)).ok());
  DynamicLibrary system;
  // dlopen would search the system's folders for this bare name; Open turns it into "./libm.so.6",
  // which must not be found here.
  EXPECT_FALSE(system.Open("libm.so.6").ok()) << "searched the system's folders";
  ASSERT_EQ(::chdir(cwd.c_str()), 0);
}

}  // namespace
}  // namespace vabix::platform
