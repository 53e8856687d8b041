/*
 * Runs the private-folder code with TMPDIR pointing into a test folder, so the expected path is
 * known and the real temporary folder is not used. The tests cover creating, tightening and
 * refusing the folder, then the files made in it.
 */
#include "platform/temp_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/files.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"

namespace vabix::platform {
namespace {

// Points TMPDIR at a test folder for one test.
class TempDirTest : public ::testing::Test {
 protected:
  void SetUp() override { expected_ = folder_.File("vabix-" + std::to_string(::getuid())); }

  // Uses lstat, so a link's own mode is seen; a path that cannot be examined gives 0, which
  // matches no expected mode.
  static mode_t ModeOf(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
  }

  test::TempFolder folder_;
  // Must be declared after the folder, whose path it takes.
  test::ScopedEnv tmpdir_{"TMPDIR", folder_.path()};
  std::string expected_;
};

TEST_F(TempDirTest, MakesPrivateFolder) {
  std::string path;
  ASSERT_TRUE(PrivateTempFolder(&path).ok());
  EXPECT_EQ(path, expected_);
  EXPECT_EQ(ModeOf(path), 0700u);
  ASSERT_TRUE(PrivateTempFolder(&path).ok()) << "an existing folder is reused";
}

TEST_F(TempDirTest, TightensOwnFolder) {
  ASSERT_EQ(::mkdir(expected_.c_str(), 0755), 0);
  // mkdir's mode is reduced by the umask, so chmod makes sure the folder really starts at 0755.
  ASSERT_EQ(::chmod(expected_.c_str(), 0755), 0);
  std::string path;
  ASSERT_TRUE(PrivateTempFolder(&path).ok());
  EXPECT_EQ(ModeOf(path), 0700u);
}

TEST_F(TempDirTest, RefusesWhatIsNotOurFolder) {
  std::string path;
  ASSERT_EQ(::mkdir(folder_.File("elsewhere").c_str(), 0700), 0);
  ASSERT_EQ(::symlink(folder_.File("elsewhere").c_str(), expected_.c_str()), 0);
  EXPECT_FALSE(PrivateTempFolder(&path).ok()) << "a link";
  // Frees the name for the next kind of obstacle.
  ASSERT_EQ(::unlink(expected_.c_str()), 0);

  folder_.Write(FileNamePart(expected_), "x");
  EXPECT_FALSE(PrivateTempFolder(&path).ok()) << "a file";
  ASSERT_EQ(::unlink(expected_.c_str()), 0);

  // Giving a folder to another user normally needs root, so this case is skipped otherwise.
  if (::geteuid() == 0) {
    ASSERT_EQ(::mkdir(expected_.c_str(), 0700), 0);
    ASSERT_EQ(::chown(expected_.c_str(), ::getuid() + 4242, ::getgid()), 0);
    EXPECT_FALSE(PrivateTempFolder(&path).ok()) << "another user's folder";
  }
}

TEST_F(TempDirTest, UniqueFiles) {
  std::string a;
  std::string b;
  ASSERT_TRUE(MakeUniqueTempFile("~RP", &a).ok());
  ASSERT_TRUE(MakeUniqueTempFile("~RP", &b).ok());
  EXPECT_NE(a, b);
  EXPECT_EQ(DirectoryPart(a), expected_);
  EXPECT_EQ(FileNamePart(a).rfind("~RP", 0), 0u);
  // Three characters of prefix plus six random ones.
  EXPECT_EQ(FileNamePart(a).size(), 9u);
  EXPECT_EQ(FileSize(a), 0);
  EXPECT_EQ(ModeOf(a), 0600u);
  EXPECT_TRUE(MakeUniqueTempFile("../x", &a).IsInvalidArgument());
}

}  // namespace
}  // namespace vabix::platform
