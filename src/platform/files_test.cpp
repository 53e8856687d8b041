/*
 * Checks the path and file helpers, and the File and Env beneath them, against the real file
 * system. Tests that need files work in a TempFolder of their own, and several run as one sequence
 * in which each step relies on the state the step before left. ASSERT guards steps the rest
 * depends on, while EXPECT lets the test go on. Where a resource limit or a kill would strike the
 * test process itself, the work runs in a forked child that answers through its exit code.
 */
#include "platform/files.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "platform/env.h"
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
  // The link's target lies two folders deeper than the link, so going up from it gives a/b.
  // Cutting "link/.." out of the text would give the root instead.
  ASSERT_EQ(::symlink(folder.File("a/b/real").c_str(), folder.File("link").c_str()), 0);
  // The expected paths begin with this text unchanged, so the cases hold only while the temporary
  // folder's own path has no link or "." in it.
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
  // No case creates N.NUT or the folder "gone", so a full path must be found for names that do not
  // exist yet.
  for (const Case& c : cases) EXPECT_EQ(FullPath(c.path), c.full) << c.name;
}

TEST(FilesTest, PathParts) {
  struct Case {
    const char* path;
    const char* name;
    // "" means the path names no folder, while a file directly under the root keeps "/".
    const char* dir;
    // Only the last extension goes, and a dot in a folder's name is not one: "/opt/v.d/vabix"
    // stays as it is.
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
  // An empty folder adds no slash, otherwise a relative name would turn into one under the root.
  EXPECT_EQ(JoinPath("", "b"), "b");
}

TEST(FilesTest, ListsExtensionWithoutCase) {
  test::TempFolder folder;
  // The first three match; the next four are near misses: another ending after the extension, no
  // dot, too short, and a temporary-style suffix. The last serves the second query.
  for (const char* name : {"one.SSS", "two.sss", "three.SsS", "four.sss.bak", "fiveSSS", "six.SS",
                           ".seven.SSS.~abc123", "eight.S32"}) {
    folder.Write(name, "x");
  }
  // A folder is left out even when its name matches.
  ASSERT_TRUE(CreateDirectoryOnce(folder.File("dir.SSS")).ok());
  // A link counts by what it leads to: this one reaches a regular file and is listed, the dangling
  // one below is not.
  ASSERT_EQ(::symlink("one.SSS", folder.File("link.sss").c_str()), 0);
  ASSERT_EQ(::symlink("nowhere", folder.File("dangling.sss").c_str()), 0);
  std::vector<std::string> names = ListFilesWithExtension(folder.path(), "sss");
  // A folder is listed in no fixed order, so the names are sorted before comparing.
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
  // -1 keeps a missing file apart from an empty one, whose size is 0.
  EXPECT_EQ(FileSize(a), -1);
  EXPECT_FALSE(FileExists(a));

  // The first append creates the file.
  ASSERT_TRUE(AppendToFile(a, "one\r\n").ok());
  ASSERT_TRUE(AppendToFile(a, "two\r\n").ok());
  ASSERT_TRUE(ReadWholeFile(a, &text).ok());
  EXPECT_EQ(text, "one\r\ntwo\r\n");
  // Two lines of five bytes each: "\r\n" is stored as given, without translation.
  EXPECT_EQ(FileSize(a), 10);

  // The explicit length keeps the zero byte; built from the literal alone, the string would end
  // after "a".
  const std::string binary("a\0b\xff", 4);
  ASSERT_TRUE(WriteFileAtomic(a, binary).ok());
  ASSERT_TRUE(ReadWholeFile(a, &text).ok());
  EXPECT_EQ(text, binary);

  const std::string b = folder.File("b.txt");
  ASSERT_TRUE(CopyFile(a, b).ok());
  ASSERT_TRUE(ReadWholeFile(b, &text).ok());
  EXPECT_EQ(text, binary);
  EXPECT_FALSE(CopyFile(folder.File("missing"), b).ok());
  // The same file under another spelling is refused, since a copy that emptied its target first
  // would lose its source. The size check below shows that b outlived both failed copies.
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

// Writes through a mapping (File::MapWrites) are writes to every reader:
// seen by another open at once, growing the file past its end, and
// written instead where another program shortened the file, so that a
// failure is the system's own.
TEST(FilesTest, MappedWritesAreWrites) {
  test::TempFolder folder;
  const std::string path = folder.Write("m.bin", std::string(8192, 'a'));
  Env* env = Env::Default();
  std::unique_ptr<File> file, reader, other;
  ASSERT_TRUE(env->Open(path, OpenMode::kReadWrite, &file).ok());
  file->MapWrites();
  ASSERT_TRUE(env->Open(path, OpenMode::kRead, &reader).ok());
  ASSERT_TRUE(env->Open(path, OpenMode::kReadWrite, &other).ok());
  auto read = [&](uint64_t at, size_t len) {
    std::string got(len, '\0');
    // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in a
    // lambda that returns one.
    EXPECT_TRUE(reader->ReadExactly(at, got.data(), len).ok());
    return got;
  };
  auto size = [&] {
    uint64_t n = 0;
    EXPECT_TRUE(reader->Size(&n).ok());
    return n;
  };

  // The pieces land back to back at 100 to 102, with the neighbours on both sides untouched.
  ASSERT_TRUE(file->Write(100, {"XY", "Z"}).ok());
  EXPECT_EQ(read(99, 5), "aXYZa");
  // Across the end, then inside the longer file.
  ASSERT_TRUE(file->Write(8190, "0123456789").ok());
  // The write began two bytes before the old end: 8190 + 10 = 8200.
  EXPECT_EQ(size(), 8200u);
  ASSERT_TRUE(file->Write(8195, "abc").ok());
  // Offset 8195 held the digit 5, so "abc" replaces 567 and leaves 89 after it.
  EXPECT_EQ(read(8188, 12), "aa01234abc89");

  // Shortened by another program: a store would meet a page the file no
  // longer has, so the bytes are written (and the file grows again).
  ASSERT_TRUE(other->Truncate(4096).ok());
  ASSERT_TRUE(file->Write(6000, "late").ok());
  EXPECT_EQ(size(), 6004u);
  EXPECT_EQ(read(6000, 4), "late");
  // The gap left by growing again reads as zeros; the old "a" bytes do not come back.
  EXPECT_EQ(read(4096, 4), std::string(4, '\0'));
  ASSERT_TRUE(file->Write(5000, "mid").ok());
  EXPECT_EQ(read(5000, 3), "mid");

  // The written fallback's failure is reported as the system gave it: here
  // the file may not grow past 4 KiB.
  ASSERT_TRUE(other->Truncate(0).ok());
  // The size limit holds for a whole process, so only a child takes it on.
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    // With SIGXFSZ ignored, a write starting past the limit fails with EFBIG instead of ending the
    // child. Offset 5000 lies beyond 4096.
    struct rlimit limit = {4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    // The child exits with 0 for the expected message, 1 if the write succeeded and 2 for another
    // error.
    const Status s = file->Write(5000, "gone");
    ::_exit(s.ok() ? 1 : s.message().find("File too large") != std::string::npos ? 0 : 2);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(size(), 0u);

  // Closed, it writes nothing more.
  ASSERT_TRUE(other->Write(0, "bbbb").ok());
  ASSERT_TRUE(file->Close().ok());
  EXPECT_FALSE(file->Write(0, "cc").ok());
  EXPECT_EQ(read(0, 4), "bbbb");
}

TEST(FilesTest, WriteFileAtomicLeavesNoTemporaryFile) {
  test::TempFolder folder;
  const std::string a = folder.File("a.txt");
  // Lengths 0, 1 and 2 cover creating an empty file and then replacing an existing one twice.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(WriteFileAtomic(a, std::string(i, 'x')).ok());
  std::vector<std::string> entries;
  for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
    entries.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(entries, (std::vector<std::string>{"a.txt"}));
}

// Names come in no fixed order, which is enough for a caller that expects a single entry.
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
  // An unarmed run records the calls a replacement makes; their number gives the positions at
  // which the loops below place a fault.
  FaultEnv counter;
  ASSERT_TRUE(WriteFileAtomic(path, after, &counter).ok());
  const std::vector<FileCall> calls = counter.calls();
  ASSERT_EQ(calls.back(), FileCall::kSync);  // the folder's

  // The kill stays last: a killed child may leave its temporary file behind, which would upset the
  // folder check made for the other faults.
  for (Fault fault : {Fault::kNoSpace, Fault::kIoError, Fault::kShortWrite, Fault::kKill}) {
    for (size_t at = 1; at <= calls.size(); ++at) {
      // Positions count from 1, hence the - 1. A short write has meaning only at a write call.
      if (fault == Fault::kShortWrite && calls[at - 1] != FileCall::kWrite) continue;
      SCOPED_TRACE(std::string(test::FaultName(fault)) + " at call " + std::to_string(at));
      // Written without a fault, so each round starts from the old contents.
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
        // The kill may fall before or after the rename, so either text will do, but never a
        // mixture.
        EXPECT_TRUE(text == before || text == after) << text;
        continue;
      }
      FaultEnv env;
      env.Arm(fault, at);
      const Status s = WriteFileAtomic(path, after, &env);
      ASSERT_TRUE(ReadWholeFile(path, &text).ok());
      // The last call is the folder's sync, after the rename, so the replacement still reports
      // success.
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
  // Removal does not reach into a folder that has contents; it works once the file is gone.
  EXPECT_FALSE(RemoveEmptyDirectory(d).ok());
  ASSERT_TRUE(RemoveFile(folder.File("d/kept")).ok());
  ASSERT_TRUE(RemoveEmptyDirectory(d).ok());
  EXPECT_FALSE(FileExists(d));
  EXPECT_TRUE(RemoveEmptyDirectory(d).IsNotFound());
}

}  // namespace
}  // namespace vabix::platform
