#include "xbase/record_cache.h"

#include <algorithm>

namespace vabix::xbase {
namespace {

constexpr size_t kRunBytes = 4096;
// What a run takes beside its records: the map's node and the clock's slot.
constexpr size_t kRunOverhead = 96;

}  // namespace

RecordCache::RecordCache(uint32_t record_length)
    : record_length_(std::max<uint32_t>(record_length, 1)),
      run_records_(static_cast<uint32_t>(std::max<size_t>(kRunBytes / record_length_, 1))) {}

size_t RecordCache::MissBytes() const { return missed_.size() * sizeof(uint32_t); }

size_t RecordCache::Charge(const Run& run) const { return run.bytes.capacity() + kRunOverhead; }

void RecordCache::set_bound(size_t bytes) {
  bound_ = bytes;
  // A power of two of slots, about one per run the bound holds.
  const size_t runs = bound_ / (size_t{run_records_} * record_length_ + kRunOverhead);
  size_t slots = 0;
  if (runs > 0) {
    slots = 16;
    while (slots < runs) slots *= 2;
  }
  missed_.assign(slots, 0);
  MakeRoom(0);
}

bool RecordCache::Admit(uint32_t recno) {
  if (recno == 0 || missed_.empty()) return false;
  const uint32_t index = (recno - 1) / run_records_;
  uint32_t& slot = missed_[(index * 2654435761u) & (missed_.size() - 1)];
  if (slot == index + 1) {
    slot = 0;
    return true;
  }
  slot = index + 1;
  return false;
}

const char* RecordCache::Find(uint32_t recno) {
  if (runs_.empty() || recno == 0) return nullptr;
  const uint32_t index = (recno - 1) / run_records_;
  auto it = runs_.find(index);
  if (it == runs_.end()) return nullptr;
  Run& run = it->second;
  const uint32_t at = recno - 1 - index * run_records_;
  if (at >= run.count) return nullptr;
  run.referenced = true;
  return run.bytes.data() + size_t{at} * record_length_;
}

void RecordCache::Keep(uint32_t first, std::string_view records) {
  if (first == 0 || (first - 1) % run_records_ != 0) return;
  const uint32_t index = (first - 1) / run_records_;
  const size_t count = std::min<size_t>(records.size() / record_length_, size_t{run_records_});
  Drop(index);
  // A run's buffer has room for the whole run, so appends fill it in place.
  const size_t charge = size_t{run_records_} * record_length_ + kRunOverhead;
  if (count == 0 || charge + MissBytes() > bound_) return;
  MakeRoom(charge);
  Run& run = runs_[index];
  run.bytes.reserve(size_t{run_records_} * record_length_);
  run.bytes.assign(records.data(), count * record_length_);
  run.count = static_cast<uint32_t>(count);
  run.referenced = true;
  run.ring_at = ring_.size();
  ring_.push_back(index);
  bytes_ += Charge(run);
}

void RecordCache::Update(uint32_t recno, std::string_view record) {
  if (runs_.empty() || recno == 0 || record.size() != record_length_) return;
  const uint32_t index = (recno - 1) / run_records_;
  auto it = runs_.find(index);
  if (it == runs_.end()) return;
  Run& run = it->second;
  const uint32_t at = recno - 1 - index * run_records_;
  if (at < run.count) {
    run.bytes.replace(size_t{at} * record_length_, record_length_, record);
  } else if (at == run.count) {
    // The record after the run's last (an append): the run grows within
    // the room it already has.
    const size_t before = Charge(run);
    run.bytes.append(record);
    ++run.count;
    bytes_ = bytes_ + Charge(run) - before;
  }
  // Further on, the records between are not cached: the run stays as it is.
}

void RecordCache::Forget(uint32_t recno) {
  if (recno == 0) return;
  Drop((recno - 1) / run_records_);
}

void RecordCache::Drop(uint32_t index) {
  auto it = runs_.find(index);
  if (it == runs_.end()) return;
  const size_t at = it->second.ring_at;
  bytes_ -= Charge(it->second);
  runs_.erase(it);
  const uint32_t last = ring_.back();
  ring_[at] = last;
  ring_.pop_back();
  if (at < ring_.size()) runs_[last].ring_at = at;
}

void RecordCache::Clear() {
  runs_.clear();
  ring_.clear();
  hand_ = 0;
  bytes_ = 0;
  std::fill(missed_.begin(), missed_.end(), 0);
}

void RecordCache::MakeRoom(size_t room) {
  while (!ring_.empty() && bytes_ + MissBytes() + room > bound_) {
    if (hand_ >= ring_.size()) hand_ = 0;
    Run& run = runs_[ring_[hand_]];
    if (run.referenced) {
      run.referenced = false;
      ++hand_;
      continue;
    }
    Drop(ring_[hand_]);
  }
}

}  // namespace vabix::xbase
