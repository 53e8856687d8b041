#pragma once

// Runs of consecutive records of a .DBF kept in memory. A walk in a tag's
// order visits records spread over the whole table; with the runs it reads
// each run once, with one read, instead of each record with a read of its
// own. Bounded in memory: when a new run does not fit, the runs not used
// since the clock's hand last passed them go first (as in the node cache).
// A run is kept only when a read missed it once already a short while ago:
// reads spread over a table far larger than the bound (lookups) read their
// one record each, as without a cache, and push out no run a walk reads
// again.
//
// The cache holds copies of what the file holds; the file's owner keeps
// them equal on every write (Update) and drops them when the file may have
// changed under it (Clear: another program wrote it, or a write failed).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vabix::xbase {

class RecordCache {
 public:
  explicit RecordCache(uint32_t record_length);

  // Records per run: about one 4 KiB page of the file, at least one.
  uint32_t run_records() const { return run_records_; }
  // The first record of the run that holds `recno` (1-based).
  uint32_t RunStart(uint32_t recno) const { return (recno - 1) / run_records_ * run_records_ + 1; }

  // The memory the runs may take; 0 keeps nothing. Runs beyond a smaller
  // bound go at once.
  void set_bound(size_t bytes);
  size_t bound() const { return bound_; }
  // What the runs and the remembered misses take now.
  size_t bytes() const { return bytes_ + MissBytes(); }

  // Record `recno`'s bytes when a cached run holds it, else null. Valid
  // until the next call that changes the cache.
  const char* Find(uint32_t recno);
  // After Find missed `recno`: whether to read its whole run and Keep it
  // (a read missed that run a short while ago); else the miss is noted and
  // the caller reads the one record.
  bool Admit(uint32_t recno);
  // Keeps whole records read from the file from `first` (a run's first
  // record) on, at most one run of them; replaces what was kept of that run.
  void Keep(uint32_t first, std::string_view records);
  // The file now holds `record` at `recno`: a cached run holding it gets
  // the same bytes, and the run that ends just before it grows by it.
  void Update(uint32_t recno, std::string_view record);
  // Drops the run that holds `recno` (its bytes in the file are not known:
  // a write of it failed).
  void Forget(uint32_t recno);
  // Drops every run, and forgets the misses.
  void Clear();

 private:
  struct Run {
    std::string bytes;  // whole records from the run's first one
    uint32_t count = 0;
    bool referenced = false;
    size_t ring_at = 0;
  };
  size_t Charge(const Run& run) const;
  size_t MissBytes() const;
  void Drop(uint32_t index);
  // Evicts runs until `room` more bytes fit within the bound.
  void MakeRoom(size_t room);

  uint32_t record_length_;
  uint32_t run_records_;
  size_t bound_ = 0;
  size_t bytes_ = 0;
  std::unordered_map<uint32_t, Run> runs_;  // by run number
  std::vector<uint32_t> ring_;              // run numbers, in the clock's order
  size_t hand_ = 0;
  // The runs of the latest misses, one plus the run number in a slot
  // chosen by the run number (0: none): about as many as the bound holds
  // runs, a later miss taking the slot of an earlier one.
  std::vector<uint32_t> missed_;
};

}  // namespace vabix::xbase
