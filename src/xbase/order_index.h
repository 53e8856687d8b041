#pragma once

// What a cursor walks: entries (key, record number) in ascending order of
// the key bytes and then the record number. A CDX tag and an in-memory
// temporary tag both provide it.

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/status.h"

namespace vabix::xbase {

struct IndexEntry {
  std::string key;
  uint32_t rec = 0;
};

// Where the last answer came from, so that the next step needs no search
// while the index has not changed.
struct IndexHint {
  uint64_t generation = ~uint64_t{0};
  uint32_t page = 0;
  size_t index = 0;
};

class OrderIndex {
 public:
  virtual ~OrderIndex() = default;
  virtual int key_length() const = 0;
  // Bumped by every change of the entries.
  virtual uint64_t generation() const = 0;

  virtual Status Insert(std::string_view key, uint32_t rec) = 0;
  // NotFound (the index is out of step) when the entry is missing.
  virtual Status Erase(std::string_view key, uint32_t rec) = 0;

  // The first entry whose first key.size() bytes are >= `key` (the whole
  // entry >= (key, rec) when key is as long as the index's keys).
  virtual Status Seek(std::string_view key, uint32_t rec, IndexEntry* out, bool* found,
                      IndexHint* hint) = 0;
  virtual Status Last(IndexEntry* out, bool* found, IndexHint* hint) = 0;
  // The entry after (forward) or before `current`, which need not be in the
  // index any more.
  virtual Status Step(const IndexEntry& current, bool forward, IndexEntry* out, bool* found,
                      IndexHint* hint) = 0;

  // Every entry's record number in order, appended to `out`.
  virtual Status AppendRecordNumbers(std::vector<uint32_t>* out) {
    IndexEntry at, next;
    IndexHint hint;
    bool found = false;
    Status s = Seek("", 0, &at, &found, &hint);
    while (s.ok() && found) {
      out->push_back(at.rec);
      s = Step(at, true, &next, &found, &hint);
      std::swap(at, next);
    }
    return s;
  }
};

// A temporary tag kept in memory.
class MemIndex : public OrderIndex {
 public:
  explicit MemIndex(int key_length) : key_length_(key_length) {}
  int key_length() const override { return key_length_; }
  uint64_t generation() const override { return generation_; }
  Status Insert(std::string_view key, uint32_t rec) override {
    entries_.emplace(std::string(key), rec);
    ++generation_;
    return Status::Ok();
  }
  // Adds `entries`, which are in ascending order and all after the entries
  // already held, each at the end without a search.
  void AppendSorted(std::vector<IndexEntry>&& entries) {
    for (IndexEntry& e : entries) entries_.emplace_hint(entries_.end(), std::move(e.key), e.rec);
    ++generation_;
  }
  Status AppendRecordNumbers(std::vector<uint32_t>* out) override {
    out->reserve(out->size() + entries_.size());
    for (const auto& entry : entries_) out->push_back(entry.second);
    return Status::Ok();
  }
  Status Erase(std::string_view key, uint32_t rec) override {
    auto it = entries_.find({std::string(key), rec});
    if (it == entries_.end()) return Status::NotFound("entry missing from temporary tag");
    entries_.erase(it);
    ++generation_;
    return Status::Ok();
  }
  Status Seek(std::string_view key, uint32_t rec, IndexEntry* out, bool* found,
              IndexHint*) override {
    auto it = entries_.lower_bound({std::string(key), rec});
    if (key.size() < static_cast<size_t>(key_length_)) {
      it = entries_.lower_bound({std::string(key), 0});
    }
    return Emit(it, out, found);
  }
  Status Last(IndexEntry* out, bool* found, IndexHint*) override {
    if (entries_.empty()) {
      *found = false;
      return Status::Ok();
    }
    return Emit(std::prev(entries_.end()), out, found);
  }
  Status Step(const IndexEntry& current, bool forward, IndexEntry* out, bool* found,
              IndexHint*) override {
    if (forward) return Emit(entries_.upper_bound({current.key, current.rec}), out, found);
    auto it = entries_.lower_bound({current.key, current.rec});
    if (it == entries_.begin()) {
      *found = false;
      return Status::Ok();
    }
    return Emit(std::prev(it), out, found);
  }
  size_t size() const { return entries_.size(); }

 private:
  using Set = std::set<std::pair<std::string, uint32_t>>;
  Status Emit(Set::const_iterator it, IndexEntry* out, bool* found) {
    *found = it != entries_.end();
    if (*found) {
      out->key = it->first;
      out->rec = it->second;
    }
    return Status::Ok();
  }
  int key_length_;
  uint64_t generation_ = 0;
  Set entries_;
};

}  // namespace vabix::xbase
