#pragma once

// The .DBF data file: header, field descriptors and fixed-length records.
// Writes go to fixed offsets through the file seam at once. Reads of single
// records are copies out of a read-only mapping of the file (no system
// call: a lookup in a large table reads one record it never read before);
// where the file cannot be mapped they go through a bounded cache of runs
// of records (RecordCache), which every write here keeps equal to the file.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/status.h"
#include "platform/env.h"
#include "xbase/record_cache.h"
#include "xbase/table.h"

namespace vabix::xbase {

struct FieldLayout {
  FieldDesc desc;
  int offset = 0;     // from the record start; the deletion byte is offset 0
  uint8_t flags = 0;  // VFP field flags (0x02 nullable, 0x04 binary ...)
};

inline constexpr uint8_t kTableFlagIndex = 0x01;
inline constexpr char kLiveMark = ' ';
inline constexpr char kDeletedMark = '*';

class DbfFile {
 public:
  // Reads and checks the header. Corruption when the header, the field list
  // or the file length (shorter than the records the header counts) is
  // wrong. Unless read_only, opens for writing. Takes no lock: the table
  // locks (TryLock) and then reads the header again (ReloadHeader).
  // The files are reached through `env`, which must outlive the object.
  static Status Open(platform::Env* env, const std::string& path, bool read_only,
                     std::unique_ptr<DbfFile>* out);
  // Writes a new empty table (version 0x03, code page mark 0x03), holding
  // the exclusive lock on it.
  static Status Create(platform::Env* env, const std::string& path,
                       const std::vector<FieldDesc>& fields, bool with_index,
                       std::unique_ptr<DbfFile>* out);
  // Checks a schema for Create.
  static Status ValidateFields(const std::vector<FieldDesc>& fields);

  ~DbfFile();

  const std::string& path() const { return path_; }
  bool read_only() const { return read_only_; }
  uint8_t version() const { return version_; }
  uint8_t table_flags() const { return flags_; }
  uint32_t count() const { return count_; }
  uint32_t header_length() const { return header_length_; }
  uint32_t record_length() const { return record_length_; }
  const std::vector<FieldLayout>& fields() const { return fields_; }
  // A record of blanks (live mark, every field blank).
  std::string BlankRecord() const;

  // REQUIRES: 1 <= recno <= count(); `buf` gets record_length() bytes.
  // Copied from the mapping where it holds the record; else served from
  // the record cache when that holds it, or the run around it is read with
  // one read and kept.
  Status Read(uint32_t recno, std::string* buf) const;
  // Asks the processor for record `recno`'s bytes in the mapping ahead of
  // a Read (no fault, whatever the file holds); nothing without a mapping.
  void Prefetch(uint32_t recno) const;
  // Records first .. first+n-1, one after the other, from the file (the
  // passes over the whole table leave the cache alone).
  Status ReadRange(uint32_t first, uint32_t n, std::string* buf) const;

  // The memory the record cache may take (0: none, the default). The
  // table charges what it takes to its own bound.
  void set_cache_bound(size_t bytes) { records_->set_bound(bytes); }
  size_t cache_bytes() const { return records_->bytes(); }
  // Forgets every cached record, so that the next reads come from the file:
  // for a caller that learns the file was changed by another program. The
  // one entry point that drops the record cache.
  void DropCache() { records_->Clear(); }
  // Writes a copy of the table at `temp_path` holding only the records
  // `keep` accepts, with the index flag clear, and syncs it.
  Status WriteCompacted(const std::string& temp_path,
                        const std::function<bool(std::string_view)>& keep, uint32_t* kept) const;
  // Rewrites an existing record in place.
  Status Write(uint32_t recno, std::string_view record);
  // Writes record count()+1 and the end-of-file mark after it, without
  // counting it yet; CommitAppend then raises the count in the header.
  // When either fails, the record is taken back: the file ends with the
  // mark after the records counted before. While appends are buffered
  // (set_buffer_appends), the record is kept here instead, and goes to the
  // file with the ones after it at WriteCount.
  Status WriteNewRecord(std::string_view record);
  Status CommitAppend();
  // Appends buffered, for a batch holding the lock: WriteNewRecord keeps
  // the records here (reads and rewrites of them are served here), and
  // CountAppend and WriteCount write them in one write, then the count.
  void set_buffer_appends(bool on) { buffer_appends_ = on; }
  // Counts the record WriteNewRecord took, for this object at once (reads,
  // count()) and in the header only at WriteCount: a batch of appends
  // writes its records and count once (or each time the buffer fills,
  // which WriteCount then does here). Other programs see the header's
  // count, which never names a record not yet written.
  Status CountAppend();
  // Writes the buffered records, then the count into the header (nothing
  // when the header has it). When that fails, the records the header does
  // not count yet are taken back: it keeps its old count, the file ends
  // after the records it counts, and the failure is the answer.
  Status WriteCount();
  // Whether records are counted here but not yet in the header.
  bool count_pending() const { return count_ != header_count_; }
  // Makes the next write look at the file's length again (CheckLength): a
  // batch, holding the lock, looks once.
  void ForgetLength() { length_checked_ = false; }
  Status SetTableFlags(uint8_t flags);
  // Cuts what follows the counted records (a record a killed writer began
  // or wrote but did not count) and ends the file with its end-of-file mark.
  Status TrimAfterRecords();
  Status Sync();

  // The advisory lock on the file that every copy of the table takes to
  // change it (exclusive) or to read one state of it (shared). Busy at
  // once when another open of the file holds a lock that excludes it.
  Status TryLock(bool exclusive);
  Status Unlock();
  // Reads the header again after another copy may have changed the table:
  // the record count and the flags. Drops whatever the object caches about
  // the records. Corruption when the layout (header or record length) is
  // not the one the object was opened with.
  Status ReloadHeader();
  // Whether the file `path()` names is still the one open here (another
  // copy's pack renames a new file over it). False when the name is gone.
  Status SameFile(bool* same) const;
  // The name the open file has now (a packed copy renamed over the table).
  void set_path(const std::string& path) { path_ = path; }

 private:
  DbfFile() = default;
  Status ParseHeader(int64_t file_size);
  // Maps the open file (a window large enough for it to grow in); without
  // a mapping, reads go through the file.
  void MapFile();
  Status WriteCountAndDate();
  // Corruption when the file no longer holds the counted records: another
  // program shortened it. A write then would leave a hole of zeros where
  // the header and the records were.
  // Looks once until ForgetLength.
  Status CheckLength();
  // Cuts the file after the counted records and writes the end-of-file mark.
  Status EndAfterRecords();
  // Back to the count the header holds: later records are forgotten and
  // cut from the file (after the header's count is written again, when a
  // write of it began).
  void TakeBackUncounted(bool header_written);

  platform::Env* env_ = nullptr;
  std::string path_;
  std::unique_ptr<platform::File> file_;
  bool read_only_ = true;
  uint8_t version_ = 0x03;
  uint8_t flags_ = 0;
  uint32_t count_ = 0;
  // The count the header holds (count_ runs ahead of it in a batch).
  uint32_t header_count_ = 0;
  // The records the file holds; those after it are in tail_ (buffered
  // appends, the last one perhaps not counted yet).
  uint32_t written_ = 0;
  std::string tail_;
  bool buffer_appends_ = false;
  bool length_checked_ = false;
  uint32_t header_length_ = 0;
  uint32_t record_length_ = 0;
  std::vector<FieldLayout> fields_;
  // The file mapped for reading, from its start. Only records below
  // written_ are read through it, and only by a guarded copy
  // (platform::CopyGuarded): another program may shorten the file, and a mapped
  // page beyond its end then faults. Writes do not use this mapping; the
  // file's own writable one (File::MapWrites) takes those inside its length.
  std::unique_ptr<platform::MappedRegion> mapping_;
  // Made once the record length is known; reads fill it.
  std::unique_ptr<RecordCache> records_;
  mutable std::string run_buffer_;
};

// Number text as an N field of `width` and `decimals` stores it:
// right-aligned, blanks on the left, asterisks when it does not fit.
std::string FormatNumber(double value, int width, int decimals);
std::string FormatLong(long value, int width);
// The same text written over the `width` bytes at `out` (nothing when
// `width` is not positive).
void FormatNumberInto(double value, int width, int decimals, char* out);
void FormatLongInto(long value, int width, char* out);
// The numeric value of a field's stored bytes (blank: 0) for the types
// N, F, I, Y, and text that looks like a number otherwise.
double FieldNumber(const FieldLayout& field, std::string_view bytes);

// Valid field and tag names: 1-10 letters, digits or '_', not starting
// with a digit.
bool IsValidName(std::string_view name);

}  // namespace vabix::xbase
