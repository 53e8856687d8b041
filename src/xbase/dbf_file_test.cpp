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

// A batch's appends are buffered: they reach the file when the buffer
// fills and at WriteCount, the records before the count that names them,
// and are read and rewritten from the buffer meanwhile. A failed write of
// them (or of the count) takes back every record the header does not count
// yet, so the file ends right after the ones it counts.
TEST_F(DbfFileTest, BufferedAppendsReachTheFileBeforeTheirCount) {
  struct Case {
    const char* name;
    test::Fault fault;
    size_t at;  // the counted call from the first buffered append on
  } cases[] = {
      {"no fault", test::Fault::kNone, 0},
      {"the records meet a full disk", test::Fault::kNoSpace, 1},
      {"the records are written in part", test::Fault::kShortWrite, 1},
      {"the count meets an I/O error", test::Fault::kIoError, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir_.File(std::string("B") + std::to_string(&c - cases) + ".DBF");
    std::unique_ptr<DbfFile> dbf;
    ASSERT_TRUE(DbfFile::Create(&env_, path, {{"NAME", 'C', 100, 0}}, false, &dbf).ok());
    auto record = [&](const std::string& text) {
      std::string r = dbf->BlankRecord();
      r.replace(1, text.size(), text);
      return r;
    };
    auto header_count = [&] {
      std::unique_ptr<DbfFile> fresh;
      EXPECT_TRUE(DbfFile::Open(platform::Env::Default(), path, true, &fresh).ok());
      return fresh ? fresh->count() : 0;
    };
    for (int i = 1; i <= 2; ++i) {
      ASSERT_TRUE(dbf->WriteNewRecord(record("direct " + std::to_string(i))).ok());
      ASSERT_TRUE(dbf->CommitAppend().ok());
    }
    dbf->set_buffer_appends(true);
    env_.Arm(c.fault, c.at);
    Status counted;
    uint32_t filled_at = 0;
    std::string got;
    for (uint32_t n = 3; filled_at == 0 && counted.ok(); ++n) {
      ASSERT_TRUE(dbf->WriteNewRecord(record("buffered " + std::to_string(n))).ok());
      counted = dbf->CountAppend();
      if (counted.ok() && !dbf->count_pending()) filled_at = n;
      if (n == 12) {
        EXPECT_EQ(header_count(), 2u);
        ASSERT_TRUE(dbf->Write(10, record("rewritten")).ok());
        ASSERT_TRUE(dbf->ReadRange(1, 12, &got).ok());
        EXPECT_EQ(got.substr(101, 101), record("direct 2"));
        EXPECT_EQ(got.substr(9 * 101, 101), record("rewritten"));
        ASSERT_TRUE(dbf->Read(12, &got).ok());
        EXPECT_EQ(got, record("buffered 12"));
      }
      ASSERT_LT(n, 100000u) << "the buffer never went out";
    }
    const uint32_t kept = c.fault == test::Fault::kNone ? filled_at : 2;
    EXPECT_EQ(counted.ok(), c.fault == test::Fault::kNone) << counted.ToString();
    EXPECT_EQ(dbf->count(), kept);
    EXPECT_EQ(header_count(), kept);
    std::string bytes = test::ReadFile(path);
    EXPECT_EQ(bytes.size(), 65u + kept * 101u + 1u);
    EXPECT_EQ(bytes.back(), '\x1A');
    // And it goes on: more buffered appends, written at WriteCount.
    for (int i = 0; i < 5; ++i) {
      ASSERT_TRUE(dbf->WriteNewRecord(record("after " + std::to_string(i))).ok());
      ASSERT_TRUE(dbf->CountAppend().ok());
    }
    EXPECT_EQ(header_count(), kept);
    ASSERT_TRUE(dbf->WriteCount().ok());
    EXPECT_EQ(header_count(), kept + 5);
    EXPECT_EQ(test::ReadFile(path).size(), 65u + (kept + 5) * 101u + 1u);
    ASSERT_TRUE(dbf->Read(kept + 5, &got).ok());
    EXPECT_EQ(got, record("after 4"));
    ASSERT_TRUE(dbf->Read(c.fault == test::Fault::kNone ? 10 : 3, &got).ok());
    EXPECT_EQ(got, record(c.fault == test::Fault::kNone ? "rewritten" : "after 0"));
  }
}

}  // namespace
}  // namespace vabix::xbase
