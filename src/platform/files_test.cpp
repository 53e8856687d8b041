#include "platform/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "support/fault_env.h"
#include "support/temp_folder.h"

namespace vabix::platform {
namespace {

// The full path of a file named relatively or with "." and "..": one file
// has one full path, and ".." goes up from where a link leads, as the
// system resolves it.
TEST(FilesTest, FullPath) {
  test::TempFolder folder;
  ASSERT_EQ(::mkdir(folder.File("a").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(folder.File("a/b").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(folder.File("a/b/real").c_str(), 0755), 0);
  ASSERT_EQ(::symlink(folder.File("a/b/real").c_str(), folder.File("link").c_str()), 0);
  const std::string root = folder.path();
  struct Case {
    const char* name;
    std::string path;
    std::string full;
  } cases[] = {
      {"full already", root + "/a/N.NUT", root + "/a/N.NUT"},
      {"dot", root + "/./a/./N.NUT", root + "/a/N.NUT"},
      {"doubled slash", root + "//a//N.NUT", root + "/a/N.NUT"},
      {"dot-dot", root + "/a/b/../N.NUT", root + "/a/N.NUT"},
      {"dot-dot after a link", root + "/link/../N.NUT", root + "/a/b/N.NUT"},
      {"dot-dot under a missing folder", root + "/gone/../a/N.NUT", root + "/a/N.NUT"},
      {"relative", "N.NUT", JoinPath(CurrentDirectory(), "N.NUT")},
      {"empty", "", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(FullPath(c.path), c.full) << c.name;
}

TEST(FilesTest, PathParts) {
  struct Case {
    const char* path;
    const char* name;
    const char* dir;
    const char* stripped;
  } cases[] = {
      {"/opt/v/vabix.INI", "vabix.INI", "/opt/v", "/opt/v/vabix"},
      {"/opt/v.d/vabix", "vabix", "/opt/v.d", "/opt/v.d/vabix"},
      {"plain.txt", "plain.txt", "", "plain"},
      {"a.b.c", "a.b.c", "", "a.b"},
      {"/top", "top", "/", "/top"},
      {"dir/", "", "dir", "dir/"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FileNamePart(c.path), c.name) << c.path;
    EXPECT_EQ(DirectoryPart(c.path), c.dir) << c.path;
    EXPECT_EQ(StripExtension(c.path), c.stripped) << c.path;
  }
  EXPECT_EQ(JoinPath("/a", "b"), "/a/b");
  EXPECT_EQ(JoinPath("/a/", "b"), "/a/b");
  EXPECT_EQ(JoinPath("/", "b"), "/b");
  EXPECT_EQ(JoinPath("", "b"), "b");
}

TEST(FilesTest, ListsExtensionWithoutCase) {
  test::TempFolder folder;
  for (const char* name : {"one.SSS", "two.sss", "three.SsS", "four.sss.bak", "fiveSSS", "six.SS",
                           ".seven.SSS.~abc123", "eight.S32"}) {
    folder.Write(name, "x");
  }
  ASSERT_TRUE(CreateDirectoryOnce(folder.File("dir.SSS")).ok());
  ASSERT_EQ(::symlink("one.SSS", folder.File("link.sss").c_str()), 0);
  ASSERT_EQ(::symlink("nowhere", folder.File("dangling.sss").c_str()), 0);
  std::vector<std::string> names = ListFilesWithExtension(folder.path(), "sss");
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"link.sss", "one.SSS", "three.SsS", "two.sss"}));
  EXPECT_EQ(ListFilesWithExtension(folder.path(), "s32"), (std::vector<std::string>{"eight.S32"}));
  EXPECT_TRUE(ListFilesWithExtension(folder.File("missing"), "SSS").empty());
}

TEST(FilesTest, ReadWriteAppendCopyRename) {
  test::TempFolder folder;
  const std::string a = folder.File("a.txt");
  std::string text;
  EXPECT_TRUE(ReadWholeFile(a, &text).IsNotFound());
  EXPECT_EQ(FileSize(a), -1);
  EXPECT_FALSE(FileExists(a));

  ASSERT_TRUE(AppendToFile(a, "one\r\n").ok());
  ASSERT_TRUE(AppendToFile(a, "two\r\n").ok());
  ASSERT_TRUE(ReadWholeFile(a, &text).ok());
  EXPECT_EQ(text, "one\r\ntwo\r\n");
  EXPECT_EQ(FileSize(a), 10);

  const std::string binary("a\0b\xff", 4);
  ASSERT_TRUE(WriteFileAtomic(a, binary).ok());
  ASSERT_TRUE(ReadWholeFile(a, &text).ok());
  EXPECT_EQ(text, binary);

  const std::string b = folder.File("b.txt");
  ASSERT_TRUE(CopyFile(a, b).ok());
  ASSERT_TRUE(ReadWholeFile(b, &text).ok());
  EXPECT_EQ(text, binary);
  EXPECT_FALSE(CopyFile(folder.File("missing"), b).ok());
  EXPECT_TRUE(CopyFile(b, folder.File(".") + "/b.txt").IsInvalidArgument());
  EXPECT_EQ(FileSize(b), 4);

  const std::string c = folder.File("c.txt");
  ASSERT_TRUE(RenameFile(b, c).ok());
  EXPECT_FALSE(FileExists(b));
  EXPECT_TRUE(FileExists(c));
  ASSERT_TRUE(RemoveFile(c).ok());
  EXPECT_TRUE(RemoveFile(c).IsNotFound());

  EXPECT_FALSE(WriteFileAtomic(folder.File("none/x"), "x").ok());
  EXPECT_FALSE(ReadWholeFile(folder.path(), &text).ok());
}

TEST(FilesTest, WriteFileAtomicLeavesNoTemporaryFile) {
  test::TempFolder folder;
  const std::string a = folder.File("a.txt");
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(WriteFileAtomic(a, std::string(i, 'x')).ok());
  std::vector<std::string> entries;
  for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
    entries.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(entries, (std::vector<std::string>{"a.txt"}));
}

std::vector<std::string> Entries(const std::string& dir) {
  std::vector<std::string> entries;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    entries.push_back(entry.path().filename().string());
  }
  return entries;
}

// A replacement that meets a fault at any write, sync or rename leaves the
// old contents and no temporary file; one killed there leaves the old or
// the new contents whole. Only the folder's sync comes after the file is
// replaced: its failure changes nothing a reader sees.
TEST(FilesTest, WriteFileAtomicFailsWhole) {
  using test::Fault;
  using test::FaultEnv;
  using test::FileCall;
  test::TempFolder folder;
  const std::string path = folder.File("a.INI");
  const std::string before = "[old]\nkey=1\n";
  const std::string after = "[new]\nkey=2\nmore=3\n";
  FaultEnv counter;
  ASSERT_TRUE(WriteFileAtomic(path, after, &counter).ok());
  const std::vector<FileCall> calls = counter.calls();
  ASSERT_EQ(calls.back(), FileCall::kSync);  // the folder's

  for (Fault fault : {Fault::kNoSpace, Fault::kIoError, Fault::kShortWrite, Fault::kKill}) {
    for (size_t at = 1; at <= calls.size(); ++at) {
      if (fault == Fault::kShortWrite && calls[at - 1] != FileCall::kWrite) continue;
      SCOPED_TRACE(std::string(test::FaultName(fault)) + " at call " + std::to_string(at));
      ASSERT_TRUE(WriteFileAtomic(path, before).ok());
      std::string text;
      if (fault == Fault::kKill) {
        const pid_t pid = ::fork();
        if (pid == 0) {
          FaultEnv env;
          env.Arm(fault, at);
          ::_exit(WriteFileAtomic(path, after, &env).ok() ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_EQ(WEXITSTATUS(status), FaultEnv::kKilledExitCode);
        ASSERT_TRUE(ReadWholeFile(path, &text).ok());
        EXPECT_TRUE(text == before || text == after) << text;
        continue;
      }
      FaultEnv env;
      env.Arm(fault, at);
      const Status s = WriteFileAtomic(path, after, &env);
      ASSERT_TRUE(ReadWholeFile(path, &text).ok());
      if (at == calls.size()) {
        EXPECT_TRUE(s.ok()) << s.ToString();
        EXPECT_EQ(text, after);
      } else {
        EXPECT_FALSE(s.ok());
        EXPECT_EQ(text, before);
      }
      EXPECT_EQ(Entries(folder.path()), (std::vector<std::string>{"a.INI"}));
    }
  }
}

TEST(FilesTest, Directories) {
  test::TempFolder folder;
  const std::string d = folder.File("d");
  EXPECT_FALSE(IsDirectory(d));
  ASSERT_TRUE(CreateDirectoryOnce(d).ok());
  EXPECT_TRUE(IsDirectory(d));
  EXPECT_TRUE(IsReadableDirectory(d));
  EXPECT_TRUE(FileExists(d));
  EXPECT_FALSE(CreateDirectoryOnce(d).ok());
  EXPECT_FALSE(CreateDirectoryOnce(folder.File("x/y")).ok());
  EXPECT_FALSE(IsDirectory(folder.Write("f", "")));
  EXPECT_EQ(CurrentDirectory().front(), '/');

  folder.Write("d/kept", "");
  EXPECT_FALSE(RemoveEmptyDirectory(d).ok());
  ASSERT_TRUE(RemoveFile(folder.File("d/kept")).ok());
  ASSERT_TRUE(RemoveEmptyDirectory(d).ok());
  EXPECT_FALSE(FileExists(d));
  EXPECT_TRUE(RemoveEmptyDirectory(d).IsNotFound());
}

}  // namespace
}  // namespace vabix::platform
