#include "xbase/dbf_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "base/strings.h"
#include "xbase/byte_order.h"

namespace vabix::xbase {
namespace {

bool IsVfp(uint8_t version) { return version == 0x30 || version == 0x31 || version == 0x32; }

Status PwriteAll(int fd, const void* data, size_t size, off_t offset, const std::string& path) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = ::pwrite(fd, p, size, offset);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Status::FromErrno("write " + path, errno);
    }
    p += n;
    size -= static_cast<size_t>(n);
    offset += n;
  }
  return Status::Ok();
}

Status PreadAll(int fd, void* data, size_t size, off_t offset, const std::string& path) {
  char* p = static_cast<char*>(data);
  while (size > 0) {
    ssize_t n = ::pread(fd, p, size, offset);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Status::FromErrno("read " + path, errno);
    }
    if (n == 0) return Status::Corruption(path + ": unexpected end of file");
    p += n;
    size -= static_cast<size_t>(n);
    offset += n;
  }
  return Status::Ok();
}

void PutDate(uint8_t* p) {
  // The calendar is looked up once a second, not once an append.
  thread_local time_t last = -1;
  thread_local uint8_t date[3];
  time_t now = time(nullptr);
  if (now != last) {
    struct tm tm_now;
    localtime_r(&now, &tm_now);
    date[0] = static_cast<uint8_t>(tm_now.tm_year % 100);
    date[1] = static_cast<uint8_t>(tm_now.tm_mon + 1);
    date[2] = static_cast<uint8_t>(tm_now.tm_mday);
    last = now;
  }
  std::memcpy(p, date, 3);
}

}  // namespace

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

// `value` right-aligned in `width` characters, or false when it does not fit.
bool FormatInteger(int64_t value, int width, std::string* out) {
  char digits[24];
  size_t n = 0;
  uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  do {
    digits[n++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) digits[n++] = '-';
  if (n > static_cast<size_t>(width)) return false;
  out->assign(static_cast<size_t>(width) - n, ' ');
  while (n > 0) out->push_back(digits[--n]);
  return true;
}

}  // namespace

std::string FormatNumber(double value, int width, int decimals) {
  char buf[400];
  if (!std::isfinite(value)) return std::string(static_cast<size_t>(width), '*');
  // Whole numbers without decimals (times, counts) skip printf; negative
  // zero prints as "-0" there, so it takes the general way.
  if (decimals == 0 && std::fabs(value) < 1e15 && value == std::trunc(value) &&
      !(value == 0 && std::signbit(value))) {
    std::string out;
    if (!FormatInteger(static_cast<int64_t>(value), width, &out)) {
      return std::string(static_cast<size_t>(width), '*');
    }
    return out;
  }
  int n = std::snprintf(buf, sizeof buf, "%*.*f", width, decimals, value);
  if (n < 0 || n > width) return std::string(static_cast<size_t>(width), '*');
  return std::string(buf, static_cast<size_t>(n));
}

std::string FormatLong(long value, int width) {
  std::string out;
  if (!FormatInteger(value, width, &out)) return std::string(static_cast<size_t>(width), '*');
  return out;
}

double FieldNumber(const FieldLayout& field, std::string_view bytes) {
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  switch (field.desc.type) {
    case 'I':
      if (bytes.size() >= 4) return static_cast<int32_t>(Le32(p));
      return 0;
    case 'Y':
      if (bytes.size() >= 8) {
        int64_t v = 0;
        for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
        return static_cast<double>(v) / 10000.0;
      }
      return 0;
    case 'B':
      if (bytes.size() >= 8) {
        double d;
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
      while (i < n && i - first < 15 && bytes[i] >= '0' && bytes[i] <= '9') {
        v = v * 10 + (bytes[i++] - '0');
      }
      size_t end = i;
      while (i < n && bytes[i] == ' ') ++i;
      if (i == n && (end > first || first == n)) {
        if (end == first) return 0;
        return negative ? -static_cast<double>(v) : static_cast<double>(v);
      }
      std::string text(bytes);
      return std::strtod(text.c_str(), nullptr);
    }
  }
}

DbfFile::~DbfFile() {
  if (header_map_) ::munmap(header_map_, kHeaderMapBytes);
  if (fd_ >= 0) ::close(fd_);
}

void DbfFile::MapHeader() {
  // The record count changes with every append; through a mapping of the
  // header's page it is a store into the OS cache, not a system call, and
  // survives the process as a write would. Without it, pwrite.
  void* map = ::mmap(nullptr, kHeaderMapBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
  if (map != MAP_FAILED) header_map_ = static_cast<uint8_t*>(map);
}

Status DbfFile::ValidateFields(const std::vector<FieldDesc>& fields) {
  if (fields.empty()) return Status::InvalidArgument("a table needs at least one field");
  if (fields.size() > 255) return Status::InvalidArgument("too many fields");
  long total = 1;
  for (size_t i = 0; i < fields.size(); ++i) {
    const FieldDesc& f = fields[i];
    if (!IsValidName(f.name)) return Status::InvalidArgument("bad field name '" + f.name + "'");
    for (size_t j = 0; j < i; ++j) {
      if (EqualsIgnoreCase(fields[j].name, f.name)) {
        return Status::InvalidArgument("field name '" + f.name + "' given twice");
      }
    }
    if (f.type == 'C') {
      if (f.width < 1 || f.width > 254 || f.decimals != 0) {
        return Status::InvalidArgument("bad width for character field " + f.name);
      }
    } else if (f.type == 'N') {
      if (f.width < 1 || f.width > 20 || f.decimals < 0 ||
          (f.decimals > 0 && f.decimals > f.width - 2)) {
        return Status::InvalidArgument("bad width for numeric field " + f.name);
      }
    } else {
      return Status::InvalidArgument("field " + f.name + ": only C and N fields can be created");
    }
    total += f.width;
  }
  if (total > 65535) return Status::InvalidArgument("records too long");
  return Status::Ok();
}

Status DbfFile::Create(const std::string& path, const std::vector<FieldDesc>& fields,
                       bool with_index, std::unique_ptr<DbfFile>* out) {
  Status s = ValidateFields(fields);
  if (!s.ok()) return s;
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return Status::FromErrno("create " + path, errno);
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return Status::Busy(path + " is in use");
  }
  std::unique_ptr<DbfFile> dbf(new DbfFile);
  dbf->path_ = path;
  dbf->fd_ = fd;
  dbf->read_only_ = false;
  dbf->version_ = 0x03;
  dbf->flags_ = with_index ? kTableFlagIndex : 0;
  dbf->header_length_ = static_cast<uint32_t>(32 + 32 * fields.size() + 1);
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
  s = PwriteAll(fd, header.data(), header.size(), 0, path);
  if (!s.ok()) {
    ::unlink(path.c_str());
    return s;
  }
  dbf->MapHeader();
  *out = std::move(dbf);
  return Status::Ok();
}

Status DbfFile::Open(const std::string& path, bool read_only, std::unique_ptr<DbfFile>* out) {
  int fd = ::open(path.c_str(), (read_only ? O_RDONLY : O_RDWR) | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return Status::NotFound(path + ": no such table");
    return Status::FromErrno("open " + path, errno);
  }
  std::unique_ptr<DbfFile> dbf(new DbfFile);
  dbf->path_ = path;
  dbf->fd_ = fd;
  dbf->read_only_ = read_only;
  if (!read_only && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    return Status::Busy(path + " is in use by another program");
  }
  struct stat st;
  if (::fstat(fd, &st) != 0) return Status::FromErrno("stat " + path, errno);
  Status s = dbf->ParseHeader(st.st_size);
  if (!s.ok()) return s;
  if (!read_only) dbf->MapHeader();
  *out = std::move(dbf);
  return Status::Ok();
}

Status DbfFile::ParseHeader(int64_t file_size) {
  if (file_size < 33) return Status::Corruption(path_ + ": too short for a table header");
  uint8_t h[32];
  Status s = PreadAll(fd_, h, 32, 0, path_);
  if (!s.ok()) return s;
  version_ = h[0];
  count_ = Le32(h + 4);
  header_length_ = Le16(h + 8);
  record_length_ = Le16(h + 10);
  flags_ = h[28];
  size_t backlink = IsVfp(version_) ? 263 : 0;
  if (header_length_ < 33 + backlink || record_length_ < 2 || header_length_ > file_size) {
    return Status::Corruption(path_ + ": bad table header");
  }
  std::string descr(header_length_ - 32, '\0');
  s = PreadAll(fd_, descr.data(), descr.size(), 32, path_);
  if (!s.ok()) return s;
  size_t max_fields = (header_length_ - 33 - backlink) / 32;
  uint32_t offset = 1;
  for (size_t i = 0; i < max_fields; ++i) {
    const auto* d = reinterpret_cast<const uint8_t*>(descr.data()) + 32 * i;
    if (d[0] == 0x0D || d[0] == 0x0A || d[0] == 0) break;
    FieldLayout f;
    size_t name_len = 0;
    while (name_len < 11 && d[name_len] != 0) ++name_len;
    f.desc.name.assign(reinterpret_cast<const char*>(d), name_len);
    f.desc.type = static_cast<char>(d[11]);
    f.desc.width = d[16];
    f.desc.decimals = d[17];
    f.flags = d[18];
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
  if (offset != record_length_) {
    return Status::Corruption(path_ + ": field widths do not add up to the record length");
  }
  int64_t needed = static_cast<int64_t>(header_length_) +
                   static_cast<int64_t>(count_) * static_cast<int64_t>(record_length_);
  if (file_size < needed) {
    return Status::Corruption(path_ + ": the file is shorter than its " + std::to_string(count_) +
                              " records");
  }
  return Status::Ok();
}

std::string DbfFile::BlankRecord() const { return std::string(record_length_, ' '); }

Status DbfFile::Read(uint32_t recno, std::string* buf) const {
  if (recno < 1 || recno > count_) return Status::InvalidArgument("no such record");
  buf->resize(record_length_);
  off_t off = static_cast<off_t>(header_length_) + static_cast<off_t>(recno - 1) * record_length_;
  return PreadAll(fd_, buf->data(), record_length_, off, path_);
}

Status DbfFile::ReadRange(uint32_t first, uint32_t n, std::string* buf) const {
  if (n == 0) {
    buf->clear();
    return Status::Ok();
  }
  if (first < 1 || first + n - 1 > count_) return Status::InvalidArgument("no such record");
  buf->resize(static_cast<size_t>(n) * record_length_);
  off_t off = static_cast<off_t>(header_length_) + static_cast<off_t>(first - 1) * record_length_;
  return PreadAll(fd_, buf->data(), buf->size(), off, path_);
}

Status DbfFile::WriteCompacted(const std::string& temp_path,
                               const std::function<bool(std::string_view)>& keep,
                               uint32_t* kept) const {
  int out = ::open(temp_path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (out < 0) return Status::FromErrno("create " + temp_path, errno);
  std::string header(header_length_, '\0');
  Status s = PreadAll(fd_, header.data(), header.size(), 0, path_);
  off_t at = header_length_;
  uint32_t n = 0;
  const uint32_t kChunk = 2048;
  std::string in, batch;
  for (uint32_t first = 1; s.ok() && first <= count_; first += kChunk) {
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
    s = PwriteAll(out, batch.data(), batch.size(), at, temp_path);
    at += static_cast<off_t>(batch.size());
  }
  if (s.ok()) {
    char eof = 0x1A;
    s = PwriteAll(out, &eof, 1, at, temp_path);
  }
  if (s.ok()) {
    auto* h = reinterpret_cast<uint8_t*>(header.data());
    PutDate(h + 1);
    PutLe32(h + 4, n);
    h[28] = static_cast<uint8_t>(h[28] & ~kTableFlagIndex);
    s = PwriteAll(out, header.data(), header.size(), 0, temp_path);
  }
  if (s.ok() && ::fsync(out) != 0) s = Status::FromErrno("sync " + temp_path, errno);
  ::close(out);
  if (!s.ok()) ::unlink(temp_path.c_str());
  *kept = n;
  return s;
}

Status DbfFile::Write(uint32_t recno, std::string_view record) {
  if (read_only_) return Status::NotSupported(path_ + " is open read-only");
  if (recno < 1 || recno > count_ || record.size() != record_length_) {
    return Status::InvalidArgument("no such record");
  }
  off_t off = static_cast<off_t>(header_length_) + static_cast<off_t>(recno - 1) * record_length_;
  return PwriteAll(fd_, record.data(), record.size(), off, path_);
}

Status DbfFile::WriteNewRecord(std::string_view record) {
  if (read_only_) return Status::NotSupported(path_ + " is open read-only");
  if (record.size() != record_length_) return Status::InvalidArgument("bad record length");
  off_t off = static_cast<off_t>(header_length_) + static_cast<off_t>(count_) * record_length_;
  // The record and the end-of-file mark after it in one write.
  char eof = 0x1A;
  iovec parts[2] = {{const_cast<char*>(record.data()), record.size()}, {&eof, 1}};
  ssize_t n;
  do {
    n = ::pwritev(fd_, parts, 2, off);
  } while (n < 0 && errno == EINTR);
  if (n == static_cast<ssize_t>(record.size() + 1)) return Status::Ok();
  if (n < 0) return Status::FromErrno("write " + path_, errno);
  std::string buf(record);
  buf.push_back('\x1A');
  return PwriteAll(fd_, buf.data() + n, buf.size() - static_cast<size_t>(n),
                   off + static_cast<off_t>(n), path_);
}

Status DbfFile::CommitAppend() {
  ++count_;
  return WriteCountAndDate();
}

Status DbfFile::WriteCountAndDate() {
  uint8_t h[7];
  PutDate(h);
  PutLe32(h + 3, count_);
  if (header_map_) {
    std::memcpy(header_map_ + 1, h, sizeof h);
    return Status::Ok();
  }
  return PwriteAll(fd_, h, sizeof h, 1, path_);
}

Status DbfFile::SetTableFlags(uint8_t flags) {
  if (read_only_) return Status::NotSupported(path_ + " is open read-only");
  if (flags == flags_) return Status::Ok();
  Status s = PwriteAll(fd_, &flags, 1, 28, path_);
  if (s.ok()) flags_ = flags;
  return s;
}

Status DbfFile::TrimAfterRecords() {
  if (read_only_) return Status::NotSupported(path_ + " is open read-only");
  struct stat st;
  if (::fstat(fd_, &st) != 0) return Status::FromErrno("stat " + path_, errno);
  const off_t end =
      static_cast<off_t>(header_length_) + static_cast<off_t>(count_) * record_length_;
  if (st.st_size <= end) return Status::Ok();
  char mark = 0;
  if (st.st_size == end + 1) {
    Status s = PreadAll(fd_, &mark, 1, end, path_);
    if (!s.ok()) return s;
    if (mark == 0x1A) return Status::Ok();
  }
  if (::ftruncate(fd_, end + 1) != 0) return Status::FromErrno("truncate " + path_, errno);
  mark = 0x1A;
  return PwriteAll(fd_, &mark, 1, end, path_);
}

Status DbfFile::Sync() {
  if (read_only_) return Status::Ok();
  if (::fdatasync(fd_) != 0) return Status::FromErrno("sync " + path_, errno);
  return Status::Ok();
}

}  // namespace vabix::xbase
