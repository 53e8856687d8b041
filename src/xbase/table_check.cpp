// Table::Check: every tag against what the records say it should hold.
#include <string>
#include <vector>

#include "xbase/table.h"
#include "xbase/table_rep.h"

namespace vabix::xbase {

// Compares, inside one batch, two sorted entry lists for each tag: the one computed from the
// records and the one read from the tag's order. CheckLocked does the comparing and relies on the
// batch opened here, which is ended even when the check fails. The check's own error takes
// precedence over one from ending the batch.
Status Table::Check(std::vector<std::string>* problems) {
  // One state of the table, which no other copy changes meanwhile.
  Status s = rep_->BeginBatch();
  if (!s.ok()) return s;
  s = CheckLocked(problems);
  Status ended = rep_->EndBatch();
  return s.ok() ? ended : s;
}

Status Table::CheckLocked(std::vector<std::string>* problems) {
  Rep& r = *rep_;
  const size_t kMax = 200;
  // Entries the caller already had in `problems` stay and count neither toward the limit nor in
  // the result.
  size_t start = problems->size();
  auto report = [&](const std::string& what) {
    if (problems->size() - start < kMax) problems->push_back(what);
  };
  if (r.read_only() && r.index_rebuilt && (r.dbf->table_flags() & kTableFlagIndex) != 0) {
    report("index file: " + r.index_problem);
  } else if (r.read_only() && r.index_rebuilt) {
    report("index file: " + r.index_problem);
  }
  for (TagState& t : r.tags) {
    std::string name = "tag " + t.desc.name + ": ";
    if (!t.unusable.empty()) {
      report(name + "not checked: " + t.unusable);
      continue;
    }
    std::vector<IndexEntry> want, have;
    // Without the expected entries nothing can be compared, so a failure here ends the whole
    // check, while a failed walk below costs only its own tag.
    Status s = r.ComputeEntries(t, &want);
    if (!s.ok()) return s;
    if (auto* cdx_tag = dynamic_cast<CdxTag*>(t.order)) {
      std::vector<std::string> shape;
      cdx_tag->CheckStructure(&shape);
      for (const std::string& p : shape) report(name + p);
      s = cdx_tag->Walk(&have);
      if (!s.ok()) {
        report(name + s.ToString());
        continue;
      }
    } else {
      IndexEntry e;
      bool found = false;
      IndexHint hint;
      s = t.order->Seek("", 0, &e, &found, &hint);
      while (s.ok() && found) {
        have.push_back(e);
        IndexEntry next;
        s = t.order->Step(e, true, &next, &found, &hint);
        e = next;
      }
    }
    size_t i = 0, j = 0;
    size_t diffs = 0;
    while ((i < want.size() || j < have.size()) && diffs < 20) {
      // An exhausted list makes the other side's entry the odd one. With records 1, 2, 3 wanted
      // under one key and 1, 3 held, 2 compares below 3, is reported missing, and only `i`
      // advances, so 3 meets 3 next.
      int c = i == want.size()   ? 1
              : j == have.size() ? -1
                                 : CompareEntry(want[i].key, want[i].rec, have[j].key, have[j].rec);
      if (c == 0) {
        ++i;
        ++j;
        continue;
      }
      ++diffs;
      if (c < 0) {
        report(name + "record " + std::to_string(want[i].rec) + " is missing (key \"" +
               want[i].key + "\")");
        ++i;
      } else {
        report(name + "holds record " + std::to_string(have[j].rec) + " with key \"" + have[j].key +
               "\" that the table does not give");
        ++j;
      }
    }
    if (diffs == 0) {
      for (size_t k = 1; k < have.size(); ++k) {
        if (CompareEntry(have[k - 1].key, have[k - 1].rec, have[k].key, have[k].rec) >= 0) {
          report(name + "entries out of order");
          break;
        }
      }
    }
  }
  // A failure here is returned instead of the Corruption below, but the problems found stay in the
  // list.
  if (Status trimmed = r.TrimCaches(); !trimmed.ok()) return trimmed;
  if (problems->size() > start) {
    return Status::Corruption(std::to_string(problems->size() - start) + " problem(s)");
  }
  return Status::Ok();
}

}  // namespace vabix::xbase
