#include "xbase/leaf_directory.h"

#include <cstring>

#include "xbase/cdx_node.h"

namespace vabix::xbase {
namespace {

void PutU32(std::string* out, uint32_t v) {
  char b[4];
  std::memcpy(b, &v, 4);
  out->append(b, 4);
}

uint32_t GetU32(const char* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

}  // namespace

void LeafDirectory::Clear() {
  count_ = 0;
  heads_.clear();
  head_recs_.clear();
  head_pages_.clear();
  block_at_.clear();
  body_.clear();
  last_.clear();
  heads_.shrink_to_fit();
  head_recs_.shrink_to_fit();
  head_pages_.shrink_to_fit();
  block_at_.shrink_to_fit();
  body_.shrink_to_fit();
}

void LeafDirectory::Add(std::string_view key, uint32_t rec, uint32_t page) {
  const size_t k = key_length_;
  if (count_ % kBlock == 0) {
    heads_.append(key.data(), k);
    head_recs_.push_back(rec);
    head_pages_.push_back(page);
    block_at_.push_back(static_cast<uint32_t>(body_.size()));
  } else {
    size_t dup = 0;
    while (dup < k && key[dup] == last_[dup]) ++dup;
    size_t end = k;
    while (end > dup && key[end - 1] == fill_) --end;
    body_.push_back(static_cast<char>(dup));
    body_.push_back(static_cast<char>(end - dup));
    body_.append(key.data() + dup, end - dup);
    PutU32(&body_, rec);
    PutU32(&body_, page);
  }
  last_.assign(key.data(), k);
  ++count_;
}

uint32_t LeafDirectory::Find(std::string_view key, uint32_t rec) const {
  const size_t k = key_length_;
  const bool partial = key.size() < k;
  auto below = [&](const char* entry, uint32_t entry_rec) {
    if (partial) return std::memcmp(entry, key.data(), key.size()) < 0;
    return CompareEntry(std::string_view(entry, k), entry_rec, key, rec) < 0;
  };
  const size_t blocks = head_pages_.size();
  size_t lo = 0, hi = blocks;
  while (lo < hi) {
    size_t mid = (lo + hi) / 2;
    if (below(heads_.data() + mid * k, head_recs_[mid])) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  if (lo == 0) return head_pages_[0];
  // The head of block lo - 1 is below the target: the answer is one of that
  // block's further entries or the next block's head.
  const size_t b = lo - 1;
  char buf[256];
  std::memcpy(buf, heads_.data() + b * k, k);
  uint32_t page = head_pages_[b];
  const char* p = body_.data() + block_at_[b];
  const char* end = b + 1 < blocks ? body_.data() + block_at_[b + 1] : body_.data() + body_.size();
  while (p < end) {
    size_t dup = static_cast<uint8_t>(p[0]);
    size_t fresh = static_cast<uint8_t>(p[1]);
    std::memcpy(buf + dup, p + 2, fresh);
    std::memset(buf + dup + fresh, fill_, k - dup - fresh);
    p += 2 + fresh;
    uint32_t entry_rec = GetU32(p);
    page = GetU32(p + 4);
    p += 8;
    if (!below(buf, entry_rec)) return page;
  }
  return lo < blocks ? head_pages_[lo] : page;
}

}  // namespace vabix::xbase
