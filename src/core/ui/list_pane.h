#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// What the panes' list boxes hold: sorted lines of text, each with up to two
// hidden companion texts at the same position (a search number, a result
// record number, the other of title and URL), a selection and a current
// line. The GUI draws a ListPane through a model and forwards clicks and
// keys to it; all the rules live here.
namespace vabix {

class ListPane {
 public:
  static constexpr size_t kNone = static_cast<size_t>(-1);
  enum class SelectionMode { kSingle, kExtended };

  // Told about every change, so a view can follow. Calls arrive after the
  // change has been made.
  class Observer {
   public:
    virtual ~Observer() = default;
    virtual void OnPaneReset() = 0;
    virtual void OnRowInserted(size_t row) = 0;
    virtual void OnRowRemoved(size_t row) = 0;
    virtual void OnSelectionChanged() = 0;
    virtual void OnCurrentChanged() = 0;
  };

  explicit ListPane(SelectionMode mode = SelectionMode::kSingle) : mode_(mode) {}
  ListPane(const ListPane&) = delete;
  ListPane& operator=(const ListPane&) = delete;

  SelectionMode mode() const { return mode_; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  // REQUIRES: row < size(); which is 0 or 1.
  const std::string& Text(size_t row) const { return At(row).text; }
  const std::string& Companion(size_t row, int which) const { return At(row).companions[which]; }

  // Inserts at the sorted position of `text` (case-insensitive; after lines
  // that compare equal) and returns that position. The companions are stored
  // at the same position. Selection and current line follow their rows.
  // O(log n) plus a bounded block move. Once rows were appended out of order
  // (AddAtEnd) there is no sorted place and the line goes at the end.
  size_t AddSorted(std::string text, std::string companion0 = {}, std::string companion1 = {});
  // Appends at the end whatever the order (a sorted list box's insert at
  // position -1) and returns the position. Once a row is out of order the
  // find-string calls below scan; HasPrefix stays O(log n).
  size_t AddAtEnd(std::string text, std::string companion0 = {}, std::string companion1 = {});
  // REQUIRES: row < size().
  void RemoveAt(size_t row);
  void Clear();

  // The list box's find-string: the first line after `start` whose text
  // begins with `prefix`, without regard to case, wrapping round to the top;
  // kNone starts at the top. kNone when no line matches. O(log n).
  size_t FindPrefix(std::string_view prefix, size_t start = kNone) const;
  // The same for a line equal to `text` without regard to case.
  size_t FindExact(std::string_view text, size_t start = kNone) const;
  // Whether any line begins with `prefix`, without regard to case. O(log n)
  // whatever the order of the lines.
  bool HasPrefix(std::string_view prefix) const;
  // Whether any row's companion `which` begins with `prefix`, without regard
  // to case. O(log n).
  bool CompanionHasPrefix(int which, std::string_view prefix) const;

  bool IsSelected(size_t row) const { return At(row).selected; }
  // In single mode selecting a row deselects the others and makes it current.
  void SetSelected(size_t row, bool selected);
  // Extended mode only; in single mode it only clears.
  void SelectAll(bool selected);
  std::vector<size_t> SelectedRows() const;
  size_t SelectedCount() const { return selected_count_; }

  size_t current() const { return current_; }
  // kNone for no current line.
  void SetCurrent(size_t row);

  // The observer is not owned; nullptr detaches.
  void SetObserver(Observer* observer) { observer_ = observer; }

 private:
  struct Row {
    std::string text;
    std::array<std::string, 2> companions;
    bool selected = false;
  };
  // The rows live in blocks of at most kMaxBlock pointers, so an insert or
  // removal moves one block's pointers, not the whole list; block_start_
  // gives each block's first position.
  static constexpr size_t kMaxBlock = 512;
  using Block = std::vector<std::unique_ptr<Row>>;

  // REQUIRES: row < size(). The block holding `row` and the row's offset in it.
  std::pair<size_t, size_t> Locate(size_t row) const;
  const Row& At(size_t row) const;
  Row& At(size_t row);
  void InsertRow(size_t at, Row row);
  void RenumberFrom(size_t block);
  // The first position after every line that compares less than or equal
  // to `text`. REQUIRES: sorted_.
  size_t UpperBound(std::string_view text) const;
  size_t LowerBound(std::string_view key, size_t from, size_t to) const;
  size_t FindPrefixIn(std::string_view prefix, size_t from, size_t to) const;
  size_t ScanFrom(size_t start, bool (*match)(std::string_view, std::string_view),
                  std::string_view key) const;
  void IndexText(const std::string& text);

  SelectionMode mode_;
  std::vector<Block> blocks_;
  std::vector<size_t> block_start_;
  size_t size_ = 0;
  // Every line is in sorted order (only AddSorted was used since Clear).
  bool sorted_ = true;
  // Lower-cased companion texts, built at the first CompanionHasPrefix for
  // that companion and kept from then on (the record numbers are never
  // searched, so they cost nothing).
  mutable std::array<std::multiset<std::string>, 2> companion_index_;
  mutable std::array<bool, 2> companion_indexed_{false, false};
  // Lower-cased visible texts; kept only once the lines are out of order.
  std::multiset<std::string> text_index_;
  size_t selected_count_ = 0;
  size_t current_ = kNone;
  Observer* observer_ = nullptr;
};

}  // namespace vabix
