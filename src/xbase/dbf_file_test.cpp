// The data file on its own: cached reads that always give what the file
// holds, within the cache's bound.

#include "xbase/dbf_file.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/fault_env.h"
#include "support/temp_folder.h"

namespace vabix::xbase {
namespace {

using test::TempFolder;

// A table of one 100-byte text field: 101-byte records, 40 to a run.
class DbfFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_.File("T.DBF");
    ASSERT_TRUE(DbfFile::Create(&env_, path_, {{"NAME", 'C', 100, 0}}, false, &dbf_).ok());
  }
  std::string Record(const std::string& text) const {
    std::string record = dbf_->BlankRecord();
    record.replace(1, text.size(), text);
    return record;
  }
  void Append(const std::string& text) {
    ASSERT_TRUE(dbf_->WriteNewRecord(Record(text)).ok());
    ASSERT_TRUE(dbf_->CommitAppend().ok());
    model_.push_back(Record(text));
  }
  // Every record, read in a scattered order through the cache, against
  // the model and against what a fresh reader of the file reads.
  void ExpectReadsAgree(const char* when) {
    std::unique_ptr<DbfFile> fresh;
    ASSERT_TRUE(DbfFile::Open(platform::Env::Default(), path_, true, &fresh).ok()) << when;
    ASSERT_EQ(fresh->count(), model_.size()) << when;
    const uint32_t n = dbf_->count();
    std::string got, want;
    for (uint32_t k = 0; k < n; ++k) {
      const uint32_t recno = (k * 37) % n + 1;
      ASSERT_TRUE(fresh->Read(recno, &want).ok()) << when << ", record " << recno;
      // A second read of a run keeps it: the first one reads the file.
      for (int twice = 0; twice < 2; ++twice) {
        ASSERT_TRUE(dbf_->Read(recno, &got).ok()) << when << ", record " << recno;
        EXPECT_EQ(got, want) << when << ", record " << recno;
      }
      EXPECT_EQ(got, model_[recno - 1]) << when << ", record " << recno;
      EXPECT_LE(dbf_->cache_bytes(), kBound) << when;
    }
  }

  // Room for about three runs.
  static constexpr size_t kBound = 3 * 40 * 101 + 400;
  TempFolder dir_;
  test::FaultEnv env_;
  std::string path_;
  std::unique_ptr<DbfFile> dbf_;
  std::vector<std::string> model_;
};

TEST_F(DbfFileTest, CachedReadsGiveWhatTheFileHolds) {
  dbf_->set_cache_bound(kBound);
  for (int i = 0; i < 100; ++i) Append("record " + std::to_string(i + 1));
  ExpectReadsAgree("after the appends");
  EXPECT_GT(dbf_->cache_bytes(), 0u);

  // Rewrites of records whose runs are cached and of ones whose are not.
  for (uint32_t recno = 1; recno <= dbf_->count(); recno += 7) {
    model_[recno - 1] = Record("changed " + std::to_string(recno));
    ASSERT_TRUE(dbf_->Write(recno, model_[recno - 1]).ok());
  }
  ExpectReadsAgree("after the rewrites");

  // The last run is cached part full (records 81-100): appends after it
  // are read back as written, and so is one appended but taken back.
  std::string last;
  ASSERT_TRUE(dbf_->Read(100, &last).ok());
  Append("appended 101");
  ASSERT_TRUE(dbf_->WriteNewRecord(Record("never counted")).ok());
  ASSERT_TRUE(dbf_->TrimAfterRecords().ok());
  Append("appended 102");
  ExpectReadsAgree("after the appends to a cached run");

  // A write that fails halfway leaves the file's bytes, not the old ones
  // nor the new ones, to be read.
  ASSERT_TRUE(dbf_->Read(50, &last).ok());
  env_.Arm(test::Fault::kShortWrite, 1);
  EXPECT_FALSE(dbf_->Write(50, Record(std::string(100, 'x'))).ok());
  std::unique_ptr<DbfFile> fresh;
  ASSERT_TRUE(DbfFile::Open(platform::Env::Default(), path_, true, &fresh).ok());
  ASSERT_TRUE(fresh->Read(50, &model_[49]).ok());
  EXPECT_NE(model_[49], last);
  ExpectReadsAgree("after a failed write");

  // A smaller bound lets runs go at once; none keeps them all from the start.
  dbf_->set_cache_bound(kBound / 3);
  EXPECT_LE(dbf_->cache_bytes(), kBound / 3);
  dbf_->DropCache();
  ExpectReadsAgree("after the cache was dropped");
  dbf_->set_cache_bound(0);
  EXPECT_EQ(dbf_->cache_bytes(), 0u);
  ExpectReadsAgree("without a cache");
  EXPECT_EQ(dbf_->cache_bytes(), 0u);
}

}  // namespace
}  // namespace vabix::xbase
