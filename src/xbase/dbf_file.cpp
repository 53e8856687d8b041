/*
 * Reads and writes an xBase table file: a 32-byte header, 32-byte field descriptors, then
 * fixed-length records. Open or Create builds the object, lays out the fields and maps the file;
 * from then on a record's place follows from its number. Records up to written_ are in the file,
 * later ones wait in tail_, and reads choose their source by that boundary. An append takes two
 * steps, WriteNewRecord and then CommitAppend or CountAppend, and the count goes into the header
 * after the records it covers. The free functions turn numbers into field text and back.
 */
#include "xbase/dbf_file.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "base/strings.h"
#include "platform/guarded_memory.h"
#include "xbase/byte_order.h"

namespace vabix::xbase {
namespace {

// These versions have 263 extra bytes after the field list, and the decimals byte of their
// character fields is not part of the width. ParseHeader asks here for both.
bool IsVfp(uint8_t version) { return version == 0x30 || version == 0x31 || version == 0x32; }

// Writes year, month and day as three bytes at `p`. The cached date belongs to the thread, so it
// needs no lock, and the start value -1 makes the first call fill it.
void PutDate(uint8_t* p) {
  // The calendar is looked up once a second, not once an append.
  thread_local time_t last = -1;
  thread_local uint8_t date[3];
  time_t now = time(nullptr);
  if (now != last) {
    struct tm tm_now;
    localtime_r(&now, &tm_now);
    // tm_year counts from 1900 and only the last two digits are kept: 2031 arrives as 131 and is
    // stored as 31.
    date[0] = static_cast<uint8_t>(tm_now.tm_year % 100);
    date[1] = static_cast<uint8_t>(tm_now.tm_mon + 1);
    date[2] = static_cast<uint8_t>(tm_now.tm_mday);
    last = now;
  }
  std::memcpy(p, date, 3);
}

}  // namespace

// A descriptor has 11 bytes for the name, so ten characters leave at least one zero after it.
// Letters are tested as ASCII ranges, so the locale plays no part.
bool IsValidName(std::string_view name) {
  if (name.empty() || name.size() > 10) return false;
  if (name[0] >= '0' && name[0] <= '9') return false;
  for (char c : name) {
    bool ok =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    if (!ok) return false;
  }
  return true;
}

namespace {

// `value` right-aligned in the `width` bytes at `out`, or false (and
// nothing written) when it does not fit.
bool FormatInteger(int64_t value, int width, char* out) {
  // Two digits at a time, from the right (a time has ten digits).
  static constexpr char kPairs[] =
      "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
      "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
      "8081828384858687888990919293949596979899";
  char digits[24];
  char* end = digits + sizeof digits;
  char* p = end;
  // The negation is done unsigned because the magnitude of the most negative int64_t does not fit
  // a signed 64-bit value.
  uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  while (magnitude >= 100) {
    // 1234 leaves 34 here, so offset 68 in kPairs gives '3' and '4'; 12 then remains for the step
    // after the loop.
    const size_t pair = static_cast<size_t>(magnitude % 100) * 2;
    magnitude /= 100;
    p -= 2;
    p[0] = kPairs[pair];
    p[1] = kPairs[pair + 1];
  }
  // What is left is 0 to 99. A single digit takes the other branch, which also gives zero its one
  // '0'.
  if (magnitude >= 10) {
    p -= 2;
    p[0] = kPairs[magnitude * 2];
    p[1] = kPairs[magnitude * 2 + 1];
  } else {
    *--p = static_cast<char>('0' + magnitude);
  }
  if (value < 0) *--p = '-';
  const size_t n = static_cast<size_t>(end - p);
  // The sign counts as well: -50 needs three bytes, so a width of 2 returns false with `out`
  // untouched.
  if (n > static_cast<size_t>(width)) return false;
  const size_t pad = static_cast<size_t>(width) - n;
  std::memset(out, ' ', pad);
  std::memcpy(out + pad, p, n);
  return true;
}

}  // namespace

// `out` must have room for `width` bytes; no terminating zero is added. Infinity and NaN become
// asterisks, like a number that is too long.
void FormatNumberInto(double value, int width, int decimals, char* out) {
  if (width <= 0) return;
  const size_t w = static_cast<size_t>(width);
  if (!std::isfinite(value)) {
    std::memset(out, '*', w);
    return;
  }
  // Whole numbers without decimals (times, counts) skip printf; negative
  // zero prints as "-0" there, so it takes the general way.
  if (decimals == 0 && std::fabs(value) < 1e15 && value == std::trunc(value) &&
      !(value == 0 && std::signbit(value))) {
    // The cast loses nothing, since the value is whole and smaller than 1e15 in size.
    if (!FormatInteger(static_cast<int64_t>(value), width, out)) std::memset(out, '*', w);
    return;
  }
  // A value halfway between two of its decimal places rounds away from
  // zero, as xBase rounds (printf rounds it to the even one): 2.5 is 3,
  // 0.125 with two decimals 0.13. Only exact halves differ.
  if (decimals >= 0 && decimals <= 15) {
    static const double kScale[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                    1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    const double scaled = value * kScale[decimals];
    // From 2^53 up a double has no fraction, so no half can occur there. 0.125 with two decimals
    // scales to 12.5, rounds to 13 and becomes 0.13; 1.005 scales to just under 100.5 and is left
    // to printf.
    if (std::fabs(scaled) < 9007199254740992.0 && std::fabs(scaled - std::trunc(scaled)) == 0.5) {
      value = std::round(scaled) / kScale[decimals];
    }
  }
  // printf pads to the width, so what fits fills it exactly.
  char buf[400];
  // snprintf returns the length the full text needs, so text that is too long shows as n != width:
  // 1234.5 with width 6 and two decimals needs 7 bytes and turns into asterisks.
  int n = std::snprintf(buf, sizeof buf, "%*.*f", width, decimals, value);
  if (n != width) {
    std::memset(out, '*', w);
    return;
  }
  std::memcpy(out, buf, w);
}

void FormatLongInto(long value, int width, char* out) {
  if (width <= 0) return;
  if (!FormatInteger(value, width, out)) std::memset(out, '*', static_cast<size_t>(width));
}

std::string FormatNumber(double value, int width, int decimals) {
  // A negative width is raised to 0, because converted to size_t it would ask for a huge string.
  std::string out(static_cast<size_t>(std::max(width, 0)), ' ');
  FormatNumberInto(value, width, decimals, out.data());
  return out;
}

std::string FormatLong(long value, int width) {
  std::string out(static_cast<size_t>(std::max(width, 0)), ' ');
  FormatLongInto(value, width, out.data());
  return out;
}

// The type letter picks the decoding. A binary type given fewer bytes than it needs yields 0
// instead of reading past the view.
double FieldNumber(const FieldLayout& field, std::string_view bytes) {
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  switch (field.desc.type) {
    case 'I':
      if (bytes.size() >= 4) return static_cast<int32_t>(Le32(p));
      return 0;
    case 'Y':
      if (bytes.size() >= 8) {
        int64_t v = 0;
        // The lowest byte is stored first, so the loop starts from byte 7. The integer counts
        // ten-thousandths: 12345 is 1.2345.
        for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
        return static_cast<double>(v) / 10000.0;
      }
      return 0;
    case 'B':
      if (bytes.size() >= 8) {
        double d;
        // Copied rather than cast, because field bytes need not be aligned for a double.
        std::memcpy(&d, p, 8);
        return d;
      }
      return 0;
    default: {
      // Blanks, an optional sign and at most 15 digits, then blanks: read
      // here exactly; anything else (decimals, exponents) goes to strtod.
      size_t i = 0, n = bytes.size();
      while (i < n && bytes[i] == ' ') ++i;
      bool negative = false;
      if (i < n && (bytes[i] == '-' || bytes[i] == '+')) negative = bytes[i++] == '-';
      size_t first = i;
      int64_t v = 0;
      // Fifteen digits stay below 2^53, so `v` converts to double exactly. A sixteenth digit ends
      // the loop with i short of n, which sends the text to strtod.
      while (i < n && i - first < 15 && bytes[i] >= '0' && bytes[i] <= '9') {
        v = v * 10 + (bytes[i++] - '0');
      }
      size_t end = i;
      while (i < n && bytes[i] == ' ') ++i;
      // The text must be used up, with digits seen or nothing after the leading blanks and sign.
      // So "  42 " gives 42, an all-blank field gives 0, and "4.5" goes on to strtod.
      if (i == n && (end > first || first == n)) {
        if (end == first) return 0;
        return negative ? -static_cast<double>(v) : static_cast<double>(v);
      }
      // The view need not end in a zero byte, which strtod requires. Text that does not begin as a
      // number, such as the asterisks of a value that did not fit, reads as 0.
      std::string text(bytes);
      return std::strtod(text.c_str(), nullptr);
    }
  }
}

DbfFile::~DbfFile() = default;

Status DbfFile::ValidateFields(const std::vector<FieldDesc>& fields) {
  if (fields.empty()) return Status::InvalidArgument("a table needs at least one field");
  if (fields.size() > 255) return Status::InvalidArgument("too many fields");
  // Starts at 1 for the deletion byte in front of the fields.
  long total = 1;
  for (size_t i = 0; i < fields.size(); ++i) {
    const FieldDesc& f = fields[i];
    if (!IsValidName(f.name)) return Status::InvalidArgument("bad field name '" + f.name + "'");
    for (size_t j = 0; j < i; ++j) {
      // Create stores names in upper case, so "Id" and "ID" would become the same field.
      if (EqualsIgnoreCase(fields[j].name, f.name)) {
        return Status::InvalidArgument("field name '" + f.name + "' given twice");
      }
    }
    if (f.type == 'C') {
      if (f.width < 1 || f.width > 254 || f.decimals != 0) {
        return Status::InvalidArgument("bad width for character field " + f.name);
      }
    } else if (f.type == 'N') {
      // Decimals need two more places in the width, for a leading digit and the point: width 5
      // allows 3 decimals, as in 9.999.
      if (f.width < 1 || f.width > 20 || f.decimals < 0 ||
          (f.decimals > 0 && f.decimals > f.width - 2)) {
        return Status::InvalidArgument("bad width for numeric field " + f.name);
      }
    } else {
      return Status::InvalidArgument("field " + f.name + ": only C and N fields can be created");
    }
    total += f.width;
  }
  // The header keeps the record length in 16 bits.
  if (total > 65535) return Status::InvalidArgument("records too long");
  return Status::Ok();
}

// The schema is checked before the file is created, so a bad one leaves nothing on disk. The
// members are set first, and the header bytes are then built from them and written at once. `*out`
// is set on success only.
Status DbfFile::Create(platform::Env* env, const std::string& path,
                       const std::vector<FieldDesc>& fields, bool with_index,
                       std::unique_ptr<DbfFile>* out) {
  Status s = ValidateFields(fields);
  if (!s.ok()) return s;
  std::unique_ptr<platform::File> file;
  s = env->Open(path, platform::OpenMode::kCreateNew, &file);
  if (!s.ok()) return s;
  s = file->Lock();
  if (!s.ok()) return s;
  file->MapWrites();
  std::unique_ptr<DbfFile> dbf(new DbfFile);
  dbf->env_ = env;
  dbf->path_ = path;
  dbf->file_ = std::move(file);
  dbf->read_only_ = false;
  dbf->version_ = 0x03;
  dbf->flags_ = with_index ? kTableFlagIndex : 0;
  // The fixed header, one descriptor a field and the terminator byte: two fields give 32 + 64 + 1
  // = 97.
  dbf->header_length_ = static_cast<uint32_t>(32 + 32 * fields.size() + 1);
  // Offset 0 is the deletion byte. Widths 10 and 5 give offsets 1 and 11, and the final 16 is the
  // record length.
  uint32_t offset = 1;
  for (const FieldDesc& f : fields) {
    FieldLayout layout;
    layout.desc = f;
    layout.desc.name = ToUpperAscii(f.name);
    layout.offset = static_cast<int>(offset);
    offset += static_cast<uint32_t>(f.width);
    dbf->fields_.push_back(layout);
  }
  dbf->record_length_ = offset;
  dbf->records_ = std::make_unique<RecordCache>(dbf->record_length_);
  dbf->MapFile();

  // One byte longer than the header, for the end-of-file mark that stands where the first record
  // will go. The zero fill also ends the field names.
  std::string header(dbf->header_length_ + 1, '\0');
  auto* h = reinterpret_cast<uint8_t*>(header.data());
  h[0] = 0x03;
  PutDate(h + 1);
  PutLe32(h + 4, 0);
  PutLe16(h + 8, static_cast<uint16_t>(dbf->header_length_));
  PutLe16(h + 10, static_cast<uint16_t>(dbf->record_length_));
  h[28] = dbf->flags_;
  h[29] = 0x03;
  for (size_t i = 0; i < dbf->fields_.size(); ++i) {
    uint8_t* d = h + 32 + 32 * i;
    const FieldLayout& f = dbf->fields_[i];
    std::memcpy(d, f.desc.name.data(), f.desc.name.size());
    d[11] = static_cast<uint8_t>(f.desc.type);
    PutLe32(d + 12, static_cast<uint32_t>(f.offset));
    d[16] = static_cast<uint8_t>(f.desc.width);
    d[17] = static_cast<uint8_t>(f.desc.decimals);
  }
  h[dbf->header_length_ - 1] = 0x0D;
  h[dbf->header_length_] = 0x1A;
  s = dbf->file_->Write(0, header);
  if (!s.ok()) {
    // Destroys the object, and with it the file handle it owns, before the name is removed.
    dbf.reset();
    Status removed = env->Remove(path);
    (void)removed;  // the write's failure is the one to report
    return s;
  }
  *out = std::move(dbf);
  return Status::Ok();
}

// Parsing comes before mapping, and `*out` is set last, so a failure hands nothing out and the
// local pointers release the file.
Status DbfFile::Open(platform::Env* env, const std::string& path, bool read_only,
                     std::unique_ptr<DbfFile>* out) {
  std::unique_ptr<platform::File> file;
  Status s = env->Open(path, read_only ? platform::OpenMode::kRead : platform::OpenMode::kReadWrite,
                       &file);
  if (s.IsNotFound()) return Status::NotFound(path + ": no such table");
  if (!s.ok()) return s;
  std::unique_ptr<DbfFile> dbf(new DbfFile);
  dbf->env_ = env;
  dbf->path_ = path;
  dbf->file_ = std::move(file);
  dbf->read_only_ = read_only;
  // The header's count and flags and the records changed in place are
  // stored through a mapping of the file; appends are written.
  if (!read_only) dbf->file_->MapWrites();
  uint64_t size = 0;
  s = dbf->file_->Size(&size);
  if (!s.ok()) return s;
  s = dbf->ParseHeader(static_cast<int64_t>(size));
  if (!s.ok()) return s;
  dbf->MapFile();
  *out = std::move(dbf);
  return Status::Ok();
}

Status DbfFile::ParseHeader(int64_t file_size) {
  // The fixed 32 bytes and at least the terminator of the field list.
  if (file_size < 33) return Status::Corruption(path_ + ": too short for a table header");
  uint8_t h[32];
  Status s = file_->ReadExactly(0, h, 32);
  if (!s.ok()) return s;
  version_ = h[0];
  count_ = Le32(h + 4);
  // The three counts start equal, which means that no append is pending.
  header_count_ = count_;
  written_ = count_;
  header_length_ = Le16(h + 8);
  record_length_ = Le16(h + 10);
  flags_ = h[28];
  size_t backlink = IsVfp(version_) ? 263 : 0;
  // The smallest record is the deletion byte and a field of one byte. The lower bound on the
  // header also keeps the subtraction for max_fields from wrapping.
  if (header_length_ < 33 + backlink || record_length_ < 2 || header_length_ > file_size) {
    return Status::Corruption(path_ + ": bad table header");
  }
  std::string descr(header_length_ - 32, '\0');
  s = file_->ReadExactly(32, descr.data(), descr.size());
  if (!s.ok()) return s;
  // A header of 97 bytes gives 64 / 32 = 2 fields; with the 263 extra bytes the same two fields
  // make 360, which gives 2 again.
  size_t max_fields = (header_length_ - 33 - backlink) / 32;
  uint32_t offset = 1;
  for (size_t i = 0; i < max_fields; ++i) {
    const auto* d = reinterpret_cast<const uint8_t*>(descr.data()) + 32 * i;
    // The list may end before the header's length does, so a terminator or a zero byte stops it.
    if (d[0] == 0x0D || d[0] == 0x0A || d[0] == 0) break;
    FieldLayout f;
    size_t name_len = 0;
    while (name_len < 11 && d[name_len] != 0) ++name_len;
    f.desc.name.assign(reinterpret_cast<const char*>(d), name_len);
    f.desc.type = static_cast<char>(d[11]);
    f.desc.width = d[16];
    f.desc.decimals = d[17];
    f.flags = d[18];
    // A width byte of 44 with 1 in the decimals means 44 + 256 = 300.
    if (f.desc.type == 'C' && f.desc.decimals != 0 && version_ != 0x03 && !IsVfp(version_)) {
      // Clipper-style readers keep a high byte of the width in the decimals.
      f.desc.width += 256 * f.desc.decimals;
      f.desc.decimals = 0;
    }
    if (f.desc.width == 0) return Status::Corruption(path_ + ": field of width 0");
    f.offset = static_cast<int>(offset);
    offset += static_cast<uint32_t>(f.desc.width);
    fields_.push_back(f);
  }
  if (fields_.empty()) return Status::Corruption(path_ + ": no fields");
  // `offset` now stands just after the last field. Equality with the record length guarantees that
  // a field's offset and width stay inside a record buffer.
  if (offset != record_length_) {
    return Status::Corruption(path_ + ": field widths do not add up to the record length");
  }
  // Computed in 64 bits, since a 32-bit count times the record length can exceed 32 bits.
  int64_t needed = static_cast<int64_t>(header_length_) +
                   static_cast<int64_t>(count_) * static_cast<int64_t>(record_length_);
  if (file_size < needed) {
    // Another copy may have appended since the length was taken: its
    // records reach the file before its count does, so the length now
    // tells.
    uint64_t now = 0;
    s = file_->Size(&now);
    if (!s.ok()) return s;
    file_size = static_cast<int64_t>(now);
  }
  if (file_size < needed) {
    return Status::Corruption(path_ + ": the file is shorter than its " + std::to_string(count_) +
                              " records");
  }
  records_ = std::make_unique<RecordCache>(record_length_);
  return Status::Ok();
}

// The window is 64 GiB, so the file can grow inside it. Read and Prefetch test both the pointer
// and the window's size, and Read has other sources when either test fails.
void DbfFile::MapFile() {
  // Address space only: pages come in as records are read.
  mapping_ = file_->Map(size_t{1} << 36, false);
}

std::string DbfFile::BlankRecord() const { return std::string(record_length_, ' '); }

// Tries tail_, the mapping, the cache, a run read and a single read, in that order. Although
// const, it fills the cache and reuses run_buffer_, so two reads on one object must not overlap.
Status DbfFile::Read(uint32_t recno, std::string* buf) const {
  if (recno < 1 || recno > count_) return Status::InvalidArgument("no such record");
  if (recno > written_) {
    // Record written_ + 1 is the first one in tail_, at position 0.
    buf->assign(tail_, size_t{recno - written_ - 1} * record_length_, record_length_);
    return Status::Ok();
  }
  // With a header of 97 bytes and records of 16, record 3 starts at 97 + 32 = 129.
  const uint64_t off = header_length_ + uint64_t{recno - 1} * record_length_;
  if (mapping_ && off + record_length_ <= mapping_->size()) {
    buf->resize(record_length_);
    // A record cut from the file (another program shortened it) faults, or
    // reads as the zeros the mapping shows after the file's end within its
    // last page; its last byte is then zero. Such a record is read from the
    // file, which tells which it is.
    if (platform::CopyGuarded(buf->data(), mapping_->data() + off, record_length_) &&
        buf->back() != '\0') {
      return Status::Ok();
    }
    return file_->ReadExactly(off, buf->data(), record_length_);
  }
  if (const char* cached = records_->Find(recno)) {
    buf->assign(cached, record_length_);
    return Status::Ok();
  }
  if (records_->Admit(recno)) {
    // The whole run around the record in one read; when that fails (the
    // file was shortened under the table), the record alone answers.
    const uint32_t first = records_->RunStart(recno);
    // The run stops at written_, because later records are not in the file: a run from 97 with
    // written_ at 100 has at most 4 records.
    const uint32_t n = std::min(records_->run_records(), written_ - first + 1);
    run_buffer_.resize(size_t{n} * record_length_);
    const uint64_t at = header_length_ + uint64_t{first - 1} * record_length_;
    if (file_->ReadExactly(at, run_buffer_.data(), run_buffer_.size()).ok()) {
      const size_t from = size_t{recno - first} * record_length_;
      buf->assign(run_buffer_, from, record_length_);
      records_->Keep(first, run_buffer_);
      return Status::Ok();
    }
  }
  buf->resize(record_length_);
  return file_->ReadExactly(off, buf->data(), record_length_);
}

void DbfFile::Prefetch(uint32_t recno) const {
  // Buffered records lie in tail_, not in the mapping, hence the limit at written_.
  if (!mapping_ || recno < 1 || recno > written_) return;
  const uint64_t off = header_length_ + uint64_t{recno - 1} * record_length_;
  if (off + record_length_ > mapping_->size()) return;
  const uint8_t* at = mapping_->data() + off;
  for (size_t i = 0; i < record_length_; i += 64) __builtin_prefetch(at + i);
  // A record can start in the middle of a cache line: 64 bytes from address 60 touch two 64-byte
  // lines, and the loop alone asks for the first.
  __builtin_prefetch(at + record_length_ - 1);
}

Status DbfFile::ReadRange(uint32_t first, uint32_t n, std::string* buf) const {
  if (n == 0) {
    buf->clear();
    return Status::Ok();
  }
  if (first < 1 || first + n - 1 > count_) return Status::InvalidArgument("no such record");
  buf->resize(static_cast<size_t>(n) * record_length_);
  // The records the file holds from it, the buffered ones after them.
  const uint32_t from_file = first > written_ ? 0 : std::min(n, written_ - first + 1);
  if (from_file > 0) {
    uint64_t off = header_length_ + uint64_t{first - 1} * record_length_;
    Status s = file_->ReadExactly(off, buf->data(), size_t{from_file} * record_length_);
    if (!s.ok()) return s;
  }
  if (from_file < n) {
    std::memcpy(buf->data() + size_t{from_file} * record_length_,
                tail_.data() + size_t{first + from_file - written_ - 1} * record_length_,
                size_t{n - from_file} * record_length_);
  }
  return Status::Ok();
}

// Buffered appends are copied too, since ReadRange covers them. The records go out first and the
// header last, once the number kept is known. On failure the temporary file is removed and `*kept`
// stays 0.
Status DbfFile::WriteCompacted(const std::string& temp_path,
                               const std::function<bool(std::string_view)>& keep,
                               uint32_t* kept) const {
  *kept = 0;
  std::unique_ptr<platform::File> out;
  Status s = env_->Open(temp_path, platform::OpenMode::kReplace, &out);
  if (!s.ok()) return s;
  // The old header is taken whole, so the field descriptors carry over unchanged; date, count and
  // index flag are patched after the records.
  std::string header(header_length_, '\0');
  s = file_->ReadExactly(0, header.data(), header.size());
  uint64_t at = header_length_;
  uint32_t n = 0;
  const uint32_t kChunk = 2048;
  std::string in, batch;
  for (uint32_t first = 1; s.ok() && first <= count_; first += kChunk) {
    // The last chunk is shorter: 5000 records go as 2048, 2048 and 904.
    uint32_t m = std::min(kChunk, count_ - first + 1);
    s = ReadRange(first, m, &in);
    if (!s.ok()) break;
    batch.clear();
    for (uint32_t i = 0; i < m; ++i) {
      std::string_view rec(in.data() + static_cast<size_t>(i) * record_length_, record_length_);
      if (keep(rec)) {
        batch.append(rec);
        ++n;
      }
    }
    s = out->Write(at, batch);
    at += batch.size();
  }
  if (s.ok()) s = out->Write(at, "\x1A");
  if (s.ok()) {
    auto* h = reinterpret_cast<uint8_t*>(header.data());
    PutDate(h + 1);
    PutLe32(h + 4, n);
    h[28] = static_cast<uint8_t>(h[28] & ~kTableFlagIndex);
    s = out->Write(0, header);
  }
  if (s.ok()) s = out->Sync();
  if (s.ok()) s = out->Close();
  // Releases the handle before a failed copy's name is removed.
  out.reset();
  if (!s.ok()) {
    Status removed = env_->Remove(temp_path);
    (void)removed;  // the copy's failure is the one to report
    return s;
  }
  *kept = n;
  return s;
}

// Only success is remembered; after a failure the next call measures again.
Status DbfFile::CheckLength() {
  if (length_checked_) return Status::Ok();
  uint64_t size = 0;
  Status s = file_->Size(&size);
  if (!s.ok()) return s;
  // Counts written_ rather than count_, because buffered records are not in the file yet. The
  // end-of-file mark is left out, so a file without one passes.
  const uint64_t needed = header_length_ + uint64_t{written_} * record_length_;
  if (size >= needed) {
    length_checked_ = true;
    return Status::Ok();
  }
  return Status::Corruption(path_ + " was shortened by another program: it holds " +
                            std::to_string(size) + " bytes, its " + std::to_string(count_) +
                            " records need " + std::to_string(needed));
}

Status DbfFile::Write(uint32_t recno, std::string_view record) {
  if (read_only_) return Status::NotSupported(path_ + " is open read-only");
  if (recno < 1 || recno > count_ || record.size() != record_length_) {
    return Status::InvalidArgument("no such record");
  }
  if (recno > written_) {
    // Buffered: it goes to the file with the others.
    std::memcpy(tail_.data() + size_t{recno - written_ - 1} * record_length_, record.data(),
                record_length_);
    records_->Update(recno, record);
    return Status::Ok();
  }
  Status s = CheckLength();
  if (!s.ok()) return s;
  uint64_t off = header_length_ + uint64_t{recno - 1} * record_length_;
  s = file_->Write(off, record);
  if (s.ok()) {
    records_->Update(recno, record);
  } else {
    // A failed write may have changed part of the record in the file, so the cached copy can no
    // longer be relied on to match.
    records_->Forget(recno);
  }
  return s;
}

// Leaves count_ as it is. Without a CommitAppend or CountAppend after it, the next call puts its
// record in the same place.
Status DbfFile::WriteNewRecord(std::string_view record) {
  if (read_only_) return Status::NotSupported(path_ + " is open read-only");
  if (record.size() != record_length_) return Status::InvalidArgument("bad record length");
  Status s = CheckLength();
  if (!s.ok()) return s;
  // A tail that is not empty keeps taking records even after buffering is switched off, so that
  // they reach the file in order.
  if (buffer_appends_ || !tail_.empty()) {
    // An earlier record not counted after all makes room for this one.
    tail_.resize(size_t{count_ - written_} * record_length_);
    tail_.append(record);
    records_->Update(count_ + 1, record);
    return s;
  }
  // This is where the old end-of-file mark stands; the record overwrites it and brings a new one.
  uint64_t off = header_length_ + uint64_t{count_} * record_length_;
  // The record and the end-of-file mark after it in one write.
  size_t written = 0;
  s = file_->Write(off, {record, std::string_view("\x1A", 1)}, &written);
  if (s.ok()) {
    // Not served before CommitAppend counts it.
    written_ = count_ + 1;
    records_->Update(count_ + 1, record);
    return s;
  }
  records_->Forget(count_ + 1);
  // When no byte went out, the file's end is as it was and needs no cut.
  if (written > 0) {
    Status undone = EndAfterRecords();
    (void)undone;  // the write's failure is the one to report; Open cuts the rest
  }
  return s;
}

// Call it only after WriteNewRecord succeeded. If WriteCount fails, count_ drops back to
// header_count_.
Status DbfFile::CommitAppend() {
  ++count_;
  return WriteCount();
}

Status DbfFile::CountAppend() {
  ++count_;
  // The buffer goes out when it is full; the batch's end writes the rest.
  constexpr size_t kTailBytes = size_t{256} << 10;
  // With records of 16 bytes the buffer is full at 16384 of them.
  if (tail_.size() < kTailBytes) return Status::Ok();
  return WriteCount();
}

Status DbfFile::WriteCount() {
  if (!count_pending() && tail_.empty()) return Status::Ok();
  Status s;
  if (!tail_.empty()) {
    // The buffered records and the end-of-file mark after them in one
    // write (a record not counted after all stays out).
    tail_.resize(size_t{count_ - written_} * record_length_);
    // Starts after the last record in the file, over the old end-of-file mark.
    const uint64_t off = header_length_ + uint64_t{written_} * record_length_;
    size_t written = 0;
    s = file_->Write(off, {tail_, std::string_view("\x1A", 1)}, &written);
    if (s.ok()) {
      written_ = count_;
      tail_.clear();
    }
  }
  if (!s.ok()) {
    // The header was not touched: the records after its count are cut.
    TakeBackUncounted(false);
    return s;
  }
  // The count after the records it counts.
  s = WriteCountAndDate();
  if (s.ok()) {
    // Moves only after the header write succeeded, because TakeBackUncounted returns to this
    // count.
    header_count_ = count_;
    return s;
  }
  TakeBackUncounted(true);
  return s;
}

void DbfFile::TakeBackUncounted(bool header_written) {
  // With 10 in the header and 14 counted here, the four later records are given up, buffered or
  // written.
  count_ = header_count_;
  written_ = std::min(written_, count_);
  tail_.clear();
  DropCache();
  length_checked_ = false;
  // The header may hold part of the new count: the old one goes back
  // first, then the records after it are cut.
  Status undone = header_written ? WriteCountAndDate() : Status::Ok();
  // The cut depends on the header being restored: if it still named the larger count, a shorter
  // file would fail the length check in ParseHeader.
  if (undone.ok()) undone = EndAfterRecords();
  (void)undone;  // the write's failure is the one to report; Open cuts the rest
}

Status DbfFile::EndAfterRecords() {
  written_ = count_;
  const uint64_t end = header_length_ + uint64_t{count_} * record_length_;
  // The cut leaves one byte after the records, and the write then makes it the mark, whatever it
  // held before.
  Status s = file_->Truncate(end + 1);
  if (s.ok()) s = file_->Write(end, std::string_view("\x1A", 1));
  return s;
}

// Bytes 1 to 3 hold the date and 4 to 7 the count, so one write covers both. Setting header_count_
// is left to the caller.
Status DbfFile::WriteCountAndDate() {
  uint8_t h[7];
  PutDate(h);
  PutLe32(h + 3, count_);
  return file_->Write(1, std::string_view(reinterpret_cast<const char*>(h), sizeof h));
}

Status DbfFile::SetTableFlags(uint8_t flags) {
  if (read_only_) return Status::NotSupported(path_ + " is open read-only");
  if (flags == flags_) return Status::Ok();
  Status s = CheckLength();
  if (!s.ok()) return s;
  s = file_->Write(28, std::string_view(reinterpret_cast<const char*>(&flags), 1));
  // Changes only once the file has the new byte, so a failed write can be tried again without the
  // equality test above skipping it.
  if (s.ok()) flags_ = flags;
  return s;
}

Status DbfFile::TrimAfterRecords() {
  if (read_only_) return Status::NotSupported(path_ + " is open read-only");
  uint64_t size = 0;
  Status s = file_->Size(&size);
  if (!s.ok()) return s;
  const uint64_t end = uint64_t{header_length_} + uint64_t{count_} * record_length_;
  // Nothing follows the records, so there is nothing to cut; a missing mark is not added here.
  if (size <= end) return Status::Ok();
  char mark = 0;
  // One extra byte may be the mark itself, and then the file is left alone. With a header of 97
  // and three records of 16, that is byte 145 of a file of 146.
  if (size == end + 1) {
    if (!(s = file_->ReadExactly(end, &mark, 1)).ok()) return s;
    if (mark == 0x1A) return Status::Ok();
  }
  if (!(s = file_->Truncate(end + 1)).ok()) return s;
  return file_->Write(end, std::string_view("\x1A", 1));
}

// Does not write buffered appends; WriteCount has to come first for them to be included.
Status DbfFile::Sync() {
  if (read_only_) return Status::Ok();
  return file_->Sync();
}

// Leaves the counts as they are. Records that another copy appended show up only after
// ReloadHeader.
Status DbfFile::TryLock(bool exclusive) { return exclusive ? file_->Lock() : file_->LockShared(); }

Status DbfFile::Unlock() { return file_->Unlock(); }

Status DbfFile::ReloadHeader() {
  uint8_t h[32];
  Status s = file_->ReadExactly(0, h, sizeof h);
  if (!s.ok()) return s;
  // Tested before a member changes, so on this failure the object keeps its earlier state. The
  // field list is not read again, and its offsets hold only for the same record length.
  if (Le16(h + 8) != header_length_ || Le16(h + 10) != record_length_) {
    return Status::Corruption(path_ + ": the table's layout changed while it was open");
  }
  version_ = h[0];
  count_ = Le32(h + 4);
  header_count_ = count_;
  written_ = count_;
  // Buffered appends are thrown away here, so a batch must end with WriteCount before the header
  // is loaded again.
  tail_.clear();
  flags_ = h[28];
  length_checked_ = false;
  DropCache();
  return Status::Ok();
}

// Compares the identity of the open handle with that of whatever the path names now. On an error
// `*same` is not set.
Status DbfFile::SameFile(bool* same) const {
  platform::FileIdentity here, there;
  Status s = file_->Identity(&here);
  if (!s.ok()) return s;
  s = env_->IdentityOf(path_, &there);
  if (s.IsNotFound()) {
    *same = false;
    return Status::Ok();
  }
  if (!s.ok()) return s;
  *same = here == there;
  return Status::Ok();
}

}  // namespace vabix::xbase
