/*
 * Checks the profile reader and writer against real files, each test working in its own temporary
 * folder. Results are compared through the read functions and, where spacing or line ends matter,
 * through the raw bytes, which the read functions would hide. The last two tests fork writer
 * processes, because replacement by rename and the folder lock have to hold between processes, not
 * just within one.
 */
#include "platform/profile.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

#include "platform/files.h"
#include "support/temp_folder.h"

namespace vabix::platform {
namespace {

// Returns the raw bytes, so line ends can be compared. A failed read is recorded as a test failure
// but does not stop the caller, which goes on with whatever was read.
std::string Contents(const std::string& path) {
  std::string text;
  EXPECT_TRUE(ReadWholeFile(path, &text).ok()) << path;
  return text;
}

TEST(ProfileTest, ReadsAsStoredFilesExpect) {
  // CR LF and bare LF are mixed on purpose, since reads accept both. "[Broken" has no closing
  // bracket, so it opens no section and "After" still belongs to the second "[proxy]", which is
  // itself hidden behind the first.
  const std::string kFile =
      "key=before any section\r\n"
      "[Options]\r\n"
      "  Browser  =  firefox %s  \r\n"
      "Quoted=\"  padded  \"\r\n"
      "Single='x'\r\n"
      "Mismatched=\"x'\r\n"
      "Lone=\"\r\n"
      "Empty=\r\n"
      "Long=abcdefghij\r\n"
      "Eq=a=b\r\n"
      ";Commented=1\r\n"
      "junk without equals\r\n"
      "[ Proxy ]\n"
      "Server=first\n"
      "Server=second\n"
      "[proxy]\n"
      "Port=8080\n"
      "[Broken\n"
      "After=still proxy\n";
  test::TempFolder folder;
  const std::string path = folder.Write("a.INI", kFile);
  struct Case {
    const char* name;
    const char* section;
    const char* key;
    const char* default_value;
    // Counts a terminating byte, as a fixed buffer would: size 5 leaves four characters of
    // "abcdefghij", giving "abcd", and size 1 leaves none. The default is cut the same way, so
    // "default" at size 4 becomes "def".
    size_t buffer_size;
    const char* expected;
  } cases[] = {
      {"names without case", "OPTIONS", "browser", "", 512, "firefox %s"},
      {"blanks around the arguments", " Options ", " Browser ", "", 512, "firefox %s"},
      {"double quotes removed, inside kept", "Options", "Quoted", "", 512, "  padded  "},
      {"single quotes removed", "Options", "Single", "", 512, "x"},
      {"mismatched quotes kept", "Options", "Mismatched", "", 512, "\"x'"},
      {"one quote kept", "Options", "Lone", "", 512, "\""},
      {"empty value is not the default", "Options", "Empty", "dflt", 512, ""},
      {"value cut at buffer size - 1", "Options", "Long", "", 5, "abcd"},
      {"buffer of one gives nothing", "Options", "Long", "", 1, ""},
      {"equals sign inside the value", "Options", "Eq", "", 512, "a=b"},
      {"comment is no key", "Options", ";Commented", "d", 512, "d"},
      {"junk is no key", "Options", "junk without equals", "d", 512, "d"},
      {"key before any section ignored", "", "key", "d", 512, "d"},
      {"missing key gives default", "Options", "Nope", "default", 512, "default"},
      {"default is cut too", "Options", "Nope", "default", 4, "def"},
      {"missing section gives default", "Nope", "Browser", "d", 512, "d"},
      {"LF line ends, blanks in header", "proxy", "server", "", 512, "first"},
      {"duplicate section: first one counts", "Proxy", "Port", "none", 512, "none"},
      {"header without ] is no header", "Broken", "After", "none", 512, "none"},
  };
  // The case name is printed on a mismatch and the loop goes on, so one failure does not hide the
  // others.
  for (const Case& c : cases) {
    EXPECT_EQ(ReadProfileString(path, c.section, c.key, c.default_value, c.buffer_size), c.expected)
        << c.name;
  }
  // A missing file takes the same path as a missing key: "dflt" with a buffer of 3 comes back as
  // "df".
  EXPECT_EQ(ReadProfileString(folder.File("missing.INI"), "Options", "Browser", "dflt", 3), "df");
}

// Separates the two ways a number can be absent. An empty value or missing key gives the default,
// 77 here, while text without leading digits, such as "abc" or a lone "-", counts as 0. Values
// beyond the range of int are clamped to its ends.
TEST(ProfileTest, ReadsLeadingInteger) {
  test::TempFolder folder;
  const std::string path = folder.Write(
      "a.INI",
      "[N]\nPlain=42\nTrailing=12abc\nWords=abc\nNeg=-7\nPlus=+9\nBlank= 5 \nQuoted=\"3\"\n"
      "Empty=\nSign=-\nHuge=99999999999\nTiny=-99999999999\n");
  struct Case {
    const char* key;
    // The smallest int is spelled -2147483647 - 1 in the table because 2147483648 does not fit an
    // int before the minus is applied.
    int expected;
  } cases[] = {
      {"Plain", 42}, {"Trailing", 12}, {"Words", 0},         {"Neg", -7},
      {"Plus", 9},   {"Blank", 5},     {"Quoted", 3},        {"Empty", 77},
      {"Sign", 0},   {"Missing", 77},  {"Huge", 2147483647}, {"Tiny", -2147483647 - 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReadProfileInt(path, "n", c.key, 77), c.expected) << c.key;
  }
  EXPECT_EQ(ReadProfileInt(folder.File("missing.INI"), "N", "Plain", -1), -1);
}

TEST(ProfileTest, WriteCreatesFileAndSectionWithCrLf) {
  test::TempFolder folder;
  const std::string path = folder.File("new.INI");
  ASSERT_TRUE(WriteProfileString(path, "View", "Vertical", "0").ok());
  ASSERT_TRUE(WriteProfileString(path, "Proxy", "Server", "host").ok());
  // "view" has to find the existing "[View]" although "[Proxy]" now follows it, so VM lands
  // directly after Vertical, ahead of the blank line that separates the sections.
  ASSERT_TRUE(WriteProfileString(path, "view", "VM", "1").ok());
  EXPECT_EQ(Contents(path), "[View]\r\nVertical=0\r\nVM=1\r\n\r\n[Proxy]\r\nServer=host\r\n");
  // The default is 1 and the stored value 0, so falling back to the default would show.
  EXPECT_EQ(ReadProfileInt(path, "VIEW", "vertical", 1), 0);
}

TEST(ProfileTest, RewriteKeepsOrderCommentsAndSpelling) {
  test::TempFolder folder;
  const std::string path = folder.Write("a.INI",
                                        "; settings\n"
                                        "stray=1\n"
                                        "[One]\n"
                                        "Alpha=1\n"
                                        "  Beta = 2\n"
                                        "# odd line\n"
                                        "Gamma=3\n"
                                        "\n"
                                        "\n"
                                        "[Two]\n"
                                        "Delta=4\n");
  // The key keeps the spelling in the file, "Beta", not the one in the call, but loses the blanks
  // around name and equals sign. CR and LF become one blank each, which is why "two" and "lines"
  // end up two blanks apart.
  ASSERT_TRUE(WriteProfileString(path, "ONE", "beta", "two\r\nlines").ok());
  // A new key goes after the last non-blank line of its section, so Epsilon follows Gamma and both
  // blank lines stay in front of "[Two]".
  ASSERT_TRUE(WriteProfileString(path, "One", "Epsilon", "5").ok());
  ASSERT_TRUE(WriteProfileString(path, "Two", "Zeta", "6").ok());
  EXPECT_EQ(Contents(path),
            "; settings\r\n"
            "stray=1\r\n"
            "[One]\r\n"
            "Alpha=1\r\n"
            "Beta=two  lines\r\n"
            "# odd line\r\n"
            "Gamma=3\r\n"
            "Epsilon=5\r\n"
            "\r\n"
            "\r\n"
            "[Two]\r\n"
            "Delta=4\r\n"
            "Zeta=6\r\n");
  // "# odd line" survives the rewrite but has no equals sign, so it is not listed as a key.
  EXPECT_EQ(ReadProfileKeyNames(path, "one"),
            (std::vector<std::string>{"Alpha", "Beta", "Gamma", "Epsilon"}));
  EXPECT_EQ(ReadProfileSectionNames(path), (std::vector<std::string>{"One", "Two"}));
  EXPECT_EQ(ReadProfileString(path, "One", "Beta", "", 512), "two  lines");
}

TEST(ProfileTest, WritesGoToFirstOfDuplicateSections) {
  test::TempFolder folder;
  const std::string path = folder.Write("a.INI", "[S]\na=1\n\n[s]\na=2\nb=3\n");
  ASSERT_TRUE(WriteProfileString(path, "S", "a", "9").ok());
  // Only the second section holds "b". The write must still add it to the first, because reads
  // look only there; changing the 3 in the second would store a value that no read returns.
  ASSERT_TRUE(WriteProfileString(path, "S", "b", "8").ok());
  EXPECT_EQ(Contents(path), "[S]\r\na=9\r\nb=8\r\n\r\n[s]\r\na=2\r\nb=3\r\n");
  EXPECT_EQ(ReadProfileString(path, "s", "b", "", 512), "8");
}

TEST(ProfileTest, NullValueDeletesKeyNullKeyDeletesSection) {
  test::TempFolder folder;
  const std::string path = folder.Write("a.INI",
                                        "[A]\nx=1\ny=2\n"
                                        "[B]\n; about B\nz=3\n"
                                        "[a]\nw=4\n"
                                        "[C]\nv=5\n");
  // The key is given in the other case, and "y" beside it must survive.
  ASSERT_TRUE(WriteProfileString(path, "a", "X", std::nullopt).ok());
  EXPECT_EQ(ReadProfileString(path, "A", "x", "gone", 512), "gone");
  EXPECT_EQ(ReadProfileString(path, "A", "y", "", 512), "2");

  // Every section of that name goes, with its comments.
  ASSERT_TRUE(WriteProfileString(path, "A", std::nullopt, std::nullopt).ok());
  // The null key decides: the section goes even though a value is passed along with it.
  ASSERT_TRUE(WriteProfileString(path, "b", std::nullopt, "ignored").ok());
  EXPECT_EQ(Contents(path), "[C]\r\nv=5\r\n");

  // Deleting what is not there changes nothing and makes no file.
  ASSERT_TRUE(WriteProfileString(path, "C", "missing", std::nullopt).ok());
  ASSERT_TRUE(WriteProfileString(path, "Missing", std::nullopt, std::nullopt).ok());
  EXPECT_EQ(Contents(path), "[C]\r\nv=5\r\n");
  const std::string absent = folder.File("absent.INI");
  // A delete on a missing file succeeds without creating an empty one.
  ASSERT_TRUE(WriteProfileString(absent, "S", std::nullopt, std::nullopt).ok());
  EXPECT_FALSE(FileExists(absent));
}

TEST(ProfileTest, WriteFailsCleanly) {
  test::TempFolder folder;
  // The writer creates a missing file but not missing folders, so not even the first part of the
  // path may appear.
  EXPECT_FALSE(WriteProfileString(folder.File("no/such/dir/a.INI"), "S", "k", "v").ok());
  EXPECT_FALSE(FileExists(folder.File("no")));
  ASSERT_TRUE(CreateDirectoryOnce(folder.File("dir.INI")).ok());
  // A folder standing where the file should be must be refused and left in place, not replaced.
  EXPECT_FALSE(WriteProfileString(folder.File("dir.INI"), "S", "k", "v").ok());
  EXPECT_TRUE(IsDirectory(folder.File("dir.INI")));

  const std::string path = folder.Write("a.INI", "[S]\nk=v\n");
  EXPECT_TRUE(WriteProfileString(path, "S", "bad=key", "v").IsInvalidArgument());
  // Blanks around names do not count, so a key made only of blanks is an empty key.
  EXPECT_TRUE(WriteProfileString(path, "S", "  ", "v").IsInvalidArgument());
  EXPECT_TRUE(WriteProfileString(path, "S]x", "k", "v").IsInvalidArgument());
  EXPECT_TRUE(WriteProfileString(path, "S\nT", "k", "v").IsInvalidArgument());
  // The line ends are still bare LF. A write that went through would have turned them into CR LF,
  // so this also shows that the rejected calls did not rewrite the file.
  EXPECT_EQ(Contents(path), "[S]\nk=v\n");
}

TEST(ProfileTest, WriteKeepsModeAndFollowsLink) {
  test::TempFolder folder;
  const std::string path = folder.Write("a.INI", "[S]\nk=v\n");
  // Set explicitly because the mode of a newly created file depends on the umask. Rename puts a
  // new file in place of the old one, so the writer has to carry the mode over.
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  ASSERT_EQ(::symlink("a.INI", folder.File("link.INI").c_str()), 0);
  // Renaming onto the link's own name would replace the link with a plain file and leave the
  // target unchanged. The checks below look at the link with lstat and at the target with stat.
  ASSERT_TRUE(WriteProfileString(folder.File("link.INI"), "S", "k", "w").ok());
  struct stat st;
  ASSERT_EQ(::lstat(folder.File("link.INI").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(ReadProfileString(path, "S", "k", "", 512), "w");
}

// An empty file passes, since no line breaks the rules, and text after the closing bracket of a
// header is tolerated. A key before any section, a line without an equals sign and an empty key
// name each fail the whole file.
TEST(ProfileTest, LooksLikeProfile) {
  test::TempFolder folder;
  struct Case {
    const char* text;
    bool expected;
  } cases[] = {
      {"", true},
      {"; comment\n\n[S]\nk=v\r\n[T] trailing\nx=\n", true},
      {"k=v\n[S]\n", false},
      {"[S]\njunk\n", false},
      {"[S\n", false},
      {"[S]\n=v\n", false},
      {"<html>\n", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LooksLikeProfile(folder.Write("t.INI", c.text)), c.expected) << c.text;
  }
  EXPECT_FALSE(LooksLikeProfile(folder.File("missing.INI")));
}

// A writer killed at any moment leaves either the old or the new file, never a
// mix, and its temporary file cannot be taken for a profile by a scan.
TEST(ProfileTest, KilledWriterLeavesOldOrNewFile) {
  test::TempFolder folder;
  const std::string path = folder.File("a.INI");
  // Both values have the same length, so a mix of old and new could have the right size; only
  // comparing the full text reveals it.
  const std::string big_a(50000, 'A');
  const std::string big_b(50000, 'B');
  ASSERT_TRUE(WriteProfileString(path, "S", "k", big_a).ok());
  // Puts a line after the long value, so a file cut off anywhere before its end differs from both
  // expected texts.
  ASSERT_TRUE(WriteProfileString(path, "S", "n", "0").ok());
  const std::string old_text = Contents(path);
  ASSERT_TRUE(WriteProfileString(path, "S", "k", big_b).ok());
  const std::string new_text = Contents(path);
  // Back to the first value, so the file matches one of the two texts before any child starts.
  ASSERT_TRUE(WriteProfileString(path, "S", "k", big_a).ok());

  for (int round = 0; round < 8; ++round) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Runs until killed. Even rounds write the B value and odd ones the A value, so each write
      // changes the file. A failed write leaves through _exit, which skips the exit handlers
      // inherited from the test process.
      for (int i = 0;; ++i) {
        if (!WriteProfileString(path, "S", "k", i % 2 ? big_a : big_b).ok()) ::_exit(1);
      }
    }
    // Read while the child writes, then kill it at a different moment each
    // round; at least one read, however late this process gets to run.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(20 + 7 * round);
    int reads = 0;
    do {
      const std::string text = Contents(path);
      ASSERT_TRUE(text == old_text || text == new_text) << "torn file, size " << text.size();
      ++reads;
    } while (std::chrono::steady_clock::now() < until);
    ASSERT_EQ(::kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Only a child ended by a signal counts; one that stopped with code 1 had a write fail.
    ASSERT_TRUE(WIFSIGNALED(status)) << "writer failed on its own";
    const std::string text = Contents(path);
    ASSERT_TRUE(text == old_text || text == new_text) << "torn file after kill";
    EXPECT_GT(reads, 0);
  }
  // A killed writer may leave its temporary file behind, which is allowed as long as a search by
  // extension finds just the real profile.
  EXPECT_EQ(ListFilesWithExtension(folder.path(), "INI"), (std::vector<std::string>{"a.INI"}));
  for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
    const std::string name = entry.path().filename().string();
    // rfind with position 0 tests for a prefix, so the leftovers accepted are those named after
    // this profile.
    EXPECT_TRUE(name == "a.INI" || name.rfind(".a.INI.~", 0) == 0) << name;
  }
  EXPECT_TRUE(LooksLikeProfile(path));
}

// Two programs that change different keys of one file at the same time
// keep both changes.
TEST(ProfileTest, ConcurrentWritersLoseNothing) {
  // Each write reads the file, changes one key and replaces the whole file. Without the lock, two
  // processes could start from the same text and the later rename would drop the other's key. The
  // file does not exist at first, so its creation is contested too.
  test::TempFolder folder;
  const std::string path = folder.File("a.INI");
  constexpr int kWriters = 4;
  constexpr int kKeys = 25;
  std::vector<pid_t> children;
  for (int w = 0; w < kWriters; ++w) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (int k = 0; k < kKeys; ++k) {
        // The writer's number is part of the key, so no two processes write the same one: W0K0 up
        // to W3K24.
        const std::string key = "W" + std::to_string(w) + "K" + std::to_string(k);
        // Failures recorded in a child never reach the parent's test result, so the exit code
        // carries them.
        if (!WriteProfileString(path, "S", key, std::to_string(k)).ok()) ::_exit(1);
      }
      ::_exit(0);
    }
    // Waiting starts only after every child has been forked; waiting inside this loop would run
    // the writers one after another.
    children.push_back(child);
  }
  for (const pid_t child : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  // 4 writers with 25 keys each must leave 100 keys; one lost update makes the count smaller.
  EXPECT_EQ(ReadProfileKeyNames(path, "S").size(), static_cast<size_t>(kWriters * kKeys));
}

}  // namespace
}  // namespace vabix::platform
