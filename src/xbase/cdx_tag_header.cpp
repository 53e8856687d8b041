// A tag's 1024-byte header: decoding, checking and encoding it.
#include <cstring>
#include <string>

#include "xbase/byte_order.h"
#include "xbase/cdx_tag.h"

namespace vabix::xbase {

// Turns a tag's header bytes into a TagHeader and back. DecodeTagHeader() adds a check of the root
// against the file size to DecodeTagDescription(), which reads the other fields and the two
// expressions from the text pool at 0x200. EncodeTagHeader() lays out a fresh header, while
// WriteHeader() later rewrites just the root pointer in place.
Status DecodeTagHeader(const uint8_t* b, uint32_t offset, uint64_t file_size, TagHeader* out) {
  TagHeader h;
  Status s = DecodeTagDescription(b, offset, &h);
  if (!s.ok()) return s;
  if (h.root % kPageSize != 0 || h.root < 1024 || uint64_t{h.root} + kPageSize > file_size) {
    return Status::Corruption("index header at " + std::to_string(offset) +
                              ": root outside the file");
  }
  *out = h;
  return Status::Ok();
}

// Leaves the root unchecked, and fills out only once everything else has passed.
Status DecodeTagDescription(const uint8_t* b, uint32_t offset, TagHeader* out) {
  auto bad = [offset](const std::string& what) {
    return Status::Corruption("index header at " + std::to_string(offset) + ": " + what);
  };
  TagHeader h;
  h.offset = offset;
  h.root = Le32(b);
  h.key_length = Le16(b + 12);
  h.options = b[14];
  if (h.key_length < 1 || h.key_length > 240) return bad("bad key length");
  if ((h.options & kTagCompact) == 0) return bad("not a compact index");
  for (int i = 0; i < 8; ++i) {
    if (b[0x1EE + i] != 0) h.machine_collation = false;
  }
  // Some writers put "MACHINE" there, which is the plain byte order.
  if (std::memcmp(b + 0x1EE, "MACHINE", 7) == 0) h.machine_collation = true;
  h.descending = Le16(b + 0x1F6) != 0;
  size_t for_off = Le16(b + 0x1F8), for_len = Le16(b + 0x1FA);
  size_t key_off = Le16(b + 0x1FC), key_len = Le16(b + 0x1FE);
  const char* pool = reinterpret_cast<const char*>(b + 0x200);
  auto text_at = [&](size_t off, size_t len, std::string* text) {
    // Testing off first keeps 512 - off from wrapping. At offset 500 a length of 12 fits and 13 is
    // refused.
    if (off >= 512 || len > 512 - off) return false;
    size_t n = 0;
    while (n < len && pool[off + n] != 0) ++n;
    text->assign(pool + off, n);
    return true;
  };
  // Lengths include the closing zero byte, so an expression needs at least 2; a filter length of 1
  // means no filter.
  if (key_len < 2 || !text_at(key_off, key_len, &h.key_expr) || h.key_expr.empty()) {
    return bad("no key expression");
  }
  if (for_len > 1 && !text_at(for_off, for_len, &h.for_expr)) return bad("bad filter expression");
  *out = h;
  return Status::Ok();
}

void EncodeTagHeader(const TagHeader& h, uint8_t* b, bool file_header) {
  std::memset(b, 0, 1024);
  PutLe32(b, h.root);
  PutLe16(b + 12, static_cast<uint16_t>(h.key_length));
  b[14] = h.options;
  b[15] = 1;
  // The file's own header carries no expressions, only lengths of 1 for two empty texts.
  if (file_header) {
    PutLe16(b + 0x1F8, 1);
    PutLe16(b + 0x1FA, 1);
    PutLe16(b + 0x1FC, 0);
    PutLe16(b + 0x1FE, 1);
    return;
  }
  // The key expression comes first and the filter right after its zero byte: NAME gives key_len 5,
  // so the filter starts at pool offset 5. The memset supplies both closing zeros.
  uint16_t key_len = static_cast<uint16_t>(h.key_expr.size() + 1);
  uint16_t for_len = static_cast<uint16_t>(h.for_expr.size() + 1);
  PutLe16(b + 0x1F6, h.descending ? 1 : 0);
  PutLe16(b + 0x1F8, key_len);
  PutLe16(b + 0x1FA, for_len);
  PutLe16(b + 0x1FC, 0);
  PutLe16(b + 0x1FE, key_len);
  std::memcpy(b + 0x200, h.key_expr.data(), h.key_expr.size());
  std::memcpy(b + 0x200 + key_len, h.for_expr.data(), h.for_expr.size());
}

Status CdxTag::WriteHeader() {
  // Only the root pointer changes after creation; the rest is as read.
  uint8_t root[4];
  PutLe32(root, header_.root);
  Status s = cache_->file()->Write(header_.offset, root, 4);
  // Stays set after a failed write, so the new root is still known to be unsaved.
  if (s.ok()) header_dirty_ = false;
  return s;
}

}  // namespace vabix::xbase
