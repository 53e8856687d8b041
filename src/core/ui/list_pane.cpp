#include "core/ui/list_pane.h"

#include "base/strings.h"

namespace vabix {

size_t ListPane::LowerBound(std::string_view key, size_t from, size_t to) const {
  while (from < to) {
    const size_t mid = from + (to - from) / 2;
    if (CompareIgnoreCase(rows_[mid].text, key) < 0) {
      from = mid + 1;
    } else {
      to = mid;
    }
  }
  return from;
}

size_t ListPane::AddSorted(std::string text, std::string companion0, std::string companion1) {
  // After every line that compares equal or less.
  size_t lo = 0, hi = rows_.size();
  while (lo < hi) {
    const size_t mid = lo + (hi - lo) / 2;
    if (CompareIgnoreCase(rows_[mid].text, text) <= 0) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  Row row;
  row.text = std::move(text);
  companion_index_[0].insert(ToLowerAscii(companion0));
  companion_index_[1].insert(ToLowerAscii(companion1));
  row.companions = {std::move(companion0), std::move(companion1)};
  rows_.insert(rows_.begin() + static_cast<std::ptrdiff_t>(lo), std::move(row));
  if (current_ != kNone && current_ >= lo) ++current_;
  if (observer_) observer_->OnRowInserted(lo);
  return lo;
}

void ListPane::RemoveAt(size_t row) {
  for (int which = 0; which < 2; ++which) {
    auto it = companion_index_[which].find(ToLowerAscii(rows_[row].companions[which]));
    if (it != companion_index_[which].end()) companion_index_[which].erase(it);
  }
  if (rows_[row].selected) --selected_count_;
  rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(row));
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
  rows_.clear();
  companion_index_[0].clear();
  companion_index_[1].clear();
  selected_count_ = 0;
  current_ = kNone;
  if (observer_) observer_->OnPaneReset();
}

size_t ListPane::FindPrefixIn(std::string_view prefix, size_t from, size_t to) const {
  const size_t at = LowerBound(prefix, from, to);
  if (at < to && StartsWithIgnoreCase(rows_[at].text, prefix)) return at;
  return kNone;
}

size_t ListPane::FindPrefix(std::string_view prefix, size_t start) const {
  const size_t n = rows_.size();
  if (start == kNone || start >= n) return FindPrefixIn(prefix, 0, n);
  const size_t after = FindPrefixIn(prefix, start + 1, n);
  if (after != kNone) return after;
  return FindPrefixIn(prefix, 0, start + 1);
}

size_t ListPane::FindExact(std::string_view text, size_t start) const {
  const size_t n = rows_.size();
  auto exact_in = [&](size_t from, size_t to) -> size_t {
    const size_t at = LowerBound(text, from, to);
    if (at < to && EqualsIgnoreCase(rows_[at].text, text)) return at;
    return kNone;
  };
  if (start == kNone || start >= n) return exact_in(0, n);
  const size_t after = exact_in(start + 1, n);
  return after != kNone ? after : exact_in(0, start + 1);
}

bool ListPane::CompanionHasPrefix(int which, std::string_view prefix) const {
  const auto& index = companion_index_[which];
  const std::string key = ToLowerAscii(prefix);
  auto it = index.lower_bound(key);
  return it != index.end() && it->compare(0, key.size(), key) == 0;
}

void ListPane::SetSelected(size_t row, bool selected) {
  if (mode_ == SelectionMode::kSingle && selected) {
    for (Row& r : rows_) r.selected = false;
    rows_[row].selected = true;
    selected_count_ = 1;
    current_ = row;
    if (observer_) {
      observer_->OnSelectionChanged();
      observer_->OnCurrentChanged();
    }
    return;
  }
  if (rows_[row].selected == selected) return;
  rows_[row].selected = selected;
  selected_count_ += selected ? 1 : -1;
  if (observer_) observer_->OnSelectionChanged();
}

void ListPane::SelectAll(bool selected) {
  if (mode_ == SelectionMode::kSingle && selected) return;
  for (Row& r : rows_) r.selected = selected;
  selected_count_ = selected ? rows_.size() : 0;
  if (observer_) observer_->OnSelectionChanged();
}

std::vector<size_t> ListPane::SelectedRows() const {
  std::vector<size_t> out;
  out.reserve(selected_count_);
  for (size_t i = 0; i < rows_.size(); ++i) {
    if (rows_[i].selected) out.push_back(i);
  }
  return out;
}

void ListPane::SetCurrent(size_t row) {
  current_ = row < rows_.size() ? row : kNone;
  if (observer_) observer_->OnCurrentChanged();
}

}  // namespace vabix
