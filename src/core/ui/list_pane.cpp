/*
 * Keeps an ordered list of text rows in blocks of row pointers and answers position, prefix and
 * selection queries on it. AddSorted and AddAtEnd choose a position and hand the row to InsertRow,
 * which, like RemoveAt, keeps the block starts, row count, current line and search indexes in
 * step. While sorted_ holds, lookups are binary searches; after AddAtEnd breaks the order the find
 * calls scan and HasPrefix turns to text_index_. The observer is told last, once the state is
 * consistent.
 */
#include "core/ui/list_pane.h"

#include <algorithm>
#include <tuple>

#include "base/strings.h"

namespace vabix {

// Picks the last block whose start is not beyond `row`: with starts {0, 256}, row 300 gives block
// 1, offset 44. An empty list has no start to step back to, so callers must not ask then.
std::pair<size_t, size_t> ListPane::Locate(size_t row) const {
  const auto it = std::upper_bound(block_start_.begin(), block_start_.end(), row);
  const size_t block = static_cast<size_t>(it - block_start_.begin()) - 1;
  return {block, row - block_start_[block]};
}

const ListPane::Row& ListPane::At(size_t row) const {
  const auto [block, offset] = Locate(row);
  return *blocks_[block][offset];
}

ListPane::Row& ListPane::At(size_t row) {
  const auto [block, offset] = Locate(row);
  return *blocks_[block][offset];
}

// Starts before `block` must already be right, since each new one builds on its predecessor. When
// RemoveAt drops the last block, `block` equals blocks_.size() and only the resize has an effect.
void ListPane::RenumberFrom(size_t block) {
  block_start_.resize(blocks_.size());
  for (size_t b = block; b < blocks_.size(); ++b) {
    block_start_[b] = b == 0 ? 0 : block_start_[b - 1] + blocks_[b - 1].size();
  }
}

void ListPane::InsertRow(size_t at, Row row) {
  // The indexes must read the row's texts before the move below empties it. A companion index not
  // yet built is skipped, as CompanionHasPrefix fills it from the rows.
  for (int which = 0; which < 2; ++which) {
    if (companion_indexed_[which])
      companion_index_[which].insert(ToLowerAscii(row.companions[which]));
  }
  if (!sorted_) IndexText(row.text);
  size_t block, offset;
  if (blocks_.empty()) {
    blocks_.emplace_back();
    block = offset = 0;
  } else if (at == size_) {
    block = blocks_.size() - 1;
    offset = blocks_[block].size();
  } else {
    std::tie(block, offset) = Locate(at);
  }
  auto& rows = blocks_[block];
  rows.insert(rows.begin() + static_cast<std::ptrdiff_t>(offset),
              std::make_unique<Row>(std::move(row)));
  // A block that reaches 513 rows keeps the first 256 and passes 257 to a new block right after
  // it. The resize only drops pointers the move has already emptied.
  if (rows.size() > kMaxBlock) {
    Block tail(std::make_move_iterator(rows.begin() + kMaxBlock / 2),
               std::make_move_iterator(rows.end()));
    rows.resize(kMaxBlock / 2);
    blocks_.insert(blocks_.begin() + static_cast<std::ptrdiff_t>(block) + 1, std::move(tail));
  }
  ++size_;
  RenumberFrom(block);
  // A row inserted at the current line's own position pushes that line down, hence >=.
  if (current_ != kNone && current_ >= at) ++current_;
  if (observer_) observer_->OnRowInserted(at);
}

size_t ListPane::UpperBound(std::string_view text) const {
  // The first block whose last line sorts after `text`, then within it.
  size_t lo = 0, hi = blocks_.size();
  while (lo < hi) {
    const size_t mid = lo + (hi - lo) / 2;
    if (CompareIgnoreCase(blocks_[mid].back()->text, text) <= 0) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  if (lo == blocks_.size()) return size_;
  const auto& rows = blocks_[lo];
  const auto it = std::upper_bound(rows.begin(), rows.end(), text,
                                   [](std::string_view t, const std::unique_ptr<Row>& r) {
                                     return CompareIgnoreCase(t, r->text) < 0;
                                   });
  return block_start_[lo] + static_cast<size_t>(it - rows.begin());
}

size_t ListPane::AddSorted(std::string text, std::string companion0, std::string companion1) {
  // After every line that compares equal or less. Once the lines are out of
  // order there is no sorted place; the line goes at the end, as a list box
  // that was appended to would have no better place for it either.
  const size_t at = sorted_ ? UpperBound(text) : size_;
  Row row;
  row.text = std::move(text);
  row.companions = {std::move(companion0), std::move(companion1)};
  InsertRow(at, std::move(row));
  return at;
}

size_t ListPane::AddAtEnd(std::string text, std::string companion0, std::string companion1) {
  // An equal last line keeps the order; only a strictly greater one ends it. The flag drops before
  // InsertRow runs, so the existing rows are indexed here and the new row there, each once.
  if (sorted_ && size_ > 0 && CompareIgnoreCase(blocks_.back().back()->text, text) > 0) {
    sorted_ = false;
    for (const Block& rows : blocks_) {
      for (const auto& r : rows) IndexText(r->text);
    }
  }
  Row row;
  row.text = std::move(text);
  row.companions = {std::move(companion0), std::move(companion1)};
  const size_t at = size_;
  InsertRow(at, std::move(row));
  return at;
}

void ListPane::IndexText(const std::string& text) { text_index_.insert(ToLowerAscii(text)); }

void ListPane::RemoveAt(size_t row) {
  const auto [block, offset] = Locate(row);
  auto& rows = blocks_[block];
  Row& r = *rows[offset];
  for (int which = 0; which < 2; ++which) {
    if (!companion_indexed_[which]) continue;
    // Erasing by iterator takes out one entry; erasing by key would also drop those of other rows
    // with the same text.
    auto it = companion_index_[which].find(ToLowerAscii(r.companions[which]));
    if (it != companion_index_[which].end()) companion_index_[which].erase(it);
  }
  if (!sorted_) {
    auto it = text_index_.find(ToLowerAscii(r.text));
    if (it != text_index_.end()) text_index_.erase(it);
  }
  // Must come before the erase, which destroys the Row that `r` refers to.
  if (r.selected) --selected_count_;
  rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(offset));
  // UpperBound reads back() of the blocks it probes, so an empty block must not stay.
  if (rows.empty()) blocks_.erase(blocks_.begin() + static_cast<std::ptrdiff_t>(block));
  --size_;
  RenumberFrom(block);
  if (current_ != kNone) {
    if (current_ == row) {
      current_ = kNone;
    } else if (current_ > row) {
      --current_;
    }
  }
  if (observer_) observer_->OnRowRemoved(row);
}

void ListPane::Clear() {
  blocks_.clear();
  block_start_.clear();
  size_ = 0;
  // Sorted order is regained only here; removing the rows that broke it leaves sorted_ false.
  sorted_ = true;
  for (int which = 0; which < 2; ++which) {
    companion_index_[which].clear();
    companion_indexed_[which] = false;
  }
  text_index_.clear();
  selected_count_ = 0;
  current_ = kNone;
  if (observer_) observer_->OnPaneReset();
}

size_t ListPane::LowerBound(std::string_view key, size_t from, size_t to) const {
  while (from < to) {
    const size_t mid = from + (to - from) / 2;
    if (CompareIgnoreCase(At(mid).text, key) < 0) {
      from = mid + 1;
    } else {
      to = mid;
    }
  }
  return from;
}

// In sorted order the lines starting with `prefix` begin at the prefix's own place, so checking
// the one row at LowerBound settles the whole range.
size_t ListPane::FindPrefixIn(std::string_view prefix, size_t from, size_t to) const {
  const size_t at = LowerBound(prefix, from, to);
  if (at < to && StartsWithIgnoreCase(At(at).text, prefix)) return at;
  return kNone;
}

size_t ListPane::ScanFrom(size_t start, bool (*match)(std::string_view, std::string_view),
                          std::string_view key) const {
  // The row `start` is visited last: with 3 rows and start 2, `first` is 3 and the modulo yields
  // 0, 1, 2. With no rows the loop body, and so the modulo, is not reached.
  const size_t first = (start == kNone || start >= size_) ? 0 : start + 1;
  for (size_t i = 0; i < size_; ++i) {
    const size_t row = (first + i) % size_;
    if (match(At(row).text, key)) return row;
  }
  return kNone;
}

size_t ListPane::FindPrefix(std::string_view prefix, size_t start) const {
  if (!sorted_) return ScanFrom(start, StartsWithIgnoreCase, prefix);
  const size_t n = size_;
  if (start == kNone || start >= n) return FindPrefixIn(prefix, 0, n);
  // The rows below `start` come first, then the top part. That second range includes `start`
  // itself, so a line that is the only match is found again.
  const size_t after = FindPrefixIn(prefix, start + 1, n);
  if (after != kNone) return after;
  return FindPrefixIn(prefix, 0, start + 1);
}

size_t ListPane::FindExact(std::string_view text, size_t start) const {
  if (!sorted_) return ScanFrom(start, EqualsIgnoreCase, text);
  const size_t n = size_;
  auto exact_in = [&](size_t from, size_t to) -> size_t {
    const size_t at = LowerBound(text, from, to);
    if (at < to && EqualsIgnoreCase(At(at).text, text)) return at;
    return kNone;
  };
  if (start == kNone || start >= n) return exact_in(0, n);
  const size_t after = exact_in(start + 1, n);
  return after != kNone ? after : exact_in(0, start + 1);
}

namespace {
// The entry at lower_bound is the first that could carry the prefix, so one comparison decides. An
// empty prefix matches as soon as the index has an entry.
bool IndexHasPrefix(const std::multiset<std::string>& index, std::string_view prefix) {
  const std::string key = ToLowerAscii(prefix);
  auto it = index.lower_bound(key);
  return it != index.end() && it->compare(0, key.size(), key) == 0;
}
}  // namespace

bool ListPane::HasPrefix(std::string_view prefix) const {
  if (!sorted_) return IndexHasPrefix(text_index_, prefix);
  return FindPrefixIn(prefix, 0, size_) != kNone;
}

bool ListPane::CompanionHasPrefix(int which, std::string_view prefix) const {
  if (!companion_indexed_[which]) {
    for (const Block& rows : blocks_) {
      for (const auto& r : rows) companion_index_[which].insert(ToLowerAscii(r->companions[which]));
    }
    companion_indexed_[which] = true;
  }
  return IndexHasPrefix(companion_index_[which], prefix);
}

void ListPane::SetSelected(size_t row, bool selected) {
  if (mode_ == SelectionMode::kSingle && selected) {
    for (Block& rows : blocks_) {
      for (auto& r : rows) r->selected = false;
    }
    At(row).selected = true;
    selected_count_ = 1;
    current_ = row;
    if (observer_) {
      observer_->OnSelectionChanged();
      observer_->OnCurrentChanged();
    }
    return;
  }
  Row& r = At(row);
  // Returning early keeps selected_count_ from counting a row twice and spares the observer a
  // change that did not happen.
  if (r.selected == selected) return;
  r.selected = selected;
  selected_count_ += selected ? 1 : -1;
  if (observer_) observer_->OnSelectionChanged();
}

void ListPane::SelectAll(bool selected) {
  if (mode_ == SelectionMode::kSingle && selected) return;
  for (Block& rows : blocks_) {
    for (auto& r : rows) r->selected = selected;
  }
  selected_count_ = selected ? size_ : 0;
  if (observer_) observer_->OnSelectionChanged();
}

std::vector<size_t> ListPane::SelectedRows() const {
  std::vector<size_t> out;
  out.reserve(selected_count_);
  size_t i = 0;
  for (const Block& rows : blocks_) {
    for (const auto& r : rows) {
      if (r->selected) out.push_back(i);
      ++i;
    }
  }
  return out;
}

void ListPane::SetCurrent(size_t row) {
  // kNone is the largest size_t, so it fails the range check like a position past the end, and
  // both clear the current line.
  current_ = row < size_ ? row : kNone;
  if (observer_) observer_->OnCurrentChanged();
}

}  // namespace vabix
