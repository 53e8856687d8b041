#include "core/results/result_retitle.h"

#include <algorithm>
#include <iterator>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace vabix {

namespace {

// `text` cut to `width` and blank-padded to it, as its column stores it.
std::string Padded(std::string_view text, size_t width) {
  std::string padded(text.substr(0, std::min(text.size(), width)));
  padded.resize(width, ' ');
  return padded;
}

// Walks the rows of one search of one subject in ALL_TAG (the seek of the
// subject and search, both blank-padded, lands on the first of them and
// they lie together), calling `row` for each until it returns false.
// Returns the walk's failure.
template <typename RowFn>
Status WalkSearchRows(ResultCursor& cursor, const std::string& subject, std::string_view search,
                      RowFn row) {
  const std::string search_key = Padded(search, kSearchWidth);
  cursor.SelectTag(ResultTag::kAll);
  if (cursor.Seek(subject + search_key) == SeekOutcome::kFound) {
    do {
      if (cursor.FieldRaw(ResultField::kSubject) != subject ||
          cursor.FieldRaw(ResultField::kSearch) != search_key) {
        break;
      }
      if (!row(cursor)) break;
    } while (cursor.Skip());
  }
  return cursor.status();
}

// Appends a copy of the row `from` stands on, under the search title `to`,
// with its deletion mark.
Status CopyRow(const ResultCursor& from, ResultCursor& writer, std::string_view to) {
  struct Field {
    ResultField field;
    bool number;
  };
  static constexpr Field kFields[] = {
      {ResultField::kDateTime, true}, {ResultField::kModified, true}, {ResultField::kTagged, true},
      {ResultField::kSubject, false}, {ResultField::kSearch, false},  {ResultField::kTitle, false},
      {ResultField::kUrl, false},     {ResultField::kType, false},    {ResultField::kGather, false},
      {ResultField::kStat, false},    {ResultField::kViewed, false},  {ResultField::kCrc, false},
  };
  // Read whole before the new row is begun: both cursors are on one table.
  std::vector<std::pair<int64_t, std::string>> values;
  for (const Field& f : kFields) {
    if (f.number) {
      values.emplace_back(from.FieldNumber(f.field), std::string());
    } else {
      values.emplace_back(
          0, std::string(f.field == ResultField::kSearch ? to : from.FieldRaw(f.field)));
    }
  }
  const bool deleted = from.IsDeleted();
  writer.AppendStart();
  Status s;
  for (size_t i = 0; i < std::size(kFields) && s.ok(); ++i) {
    s = kFields[i].number ? writer.AssignNumber(kFields[i].field, values[i].first)
                          : writer.AssignText(kFields[i].field, values[i].second);
  }
  if (s.ok()) s = writer.Append();
  if (s.ok() && deleted) s = writer.MarkDeleted();
  return s;
}

}  // namespace

Status RetitleSearchResults(CResultTable& table, std::string_view subject, std::string_view from,
                            std::string_view to, bool keep_from, SearchRetitle* done) {
  *done = SearchRetitle();
  if (!table.is_open()) return Status::Ok();
  const std::string subject_key = Padded(subject, kSubjectWidth);
  if (Padded(from, kSearchWidth) == Padded(to, kSearchWidth)) return Status::Ok();

  // Under one lock: no other copy can store under either title between the
  // look and the change.
  ResultBatch batch(table);
  if (!batch.status().ok()) return batch.status();
  ResultCursor cursor = table.NewCursor();

  std::set<std::pair<std::string, std::string>> under_new;
  Status s = WalkSearchRows(cursor, subject_key, to, [&](const ResultCursor& row) {
    under_new.emplace(row.FieldText(ResultField::kTitle), row.FieldText(ResultField::kUrl));
    return true;
  });
  if (!s.ok()) return cursor.Report(s);

  // Taken first: a moved row leaves this part of the tag.
  std::vector<int64_t> rows;
  s = WalkSearchRows(cursor, subject_key, from, [&](const ResultCursor& row) {
    if (under_new.count({row.FieldText(ResultField::kTitle), row.FieldText(ResultField::kUrl)})) {
      done->collides = true;
      return false;
    }
    rows.push_back(row.RecordNumber());
    return true;
  });
  if (!s.ok()) return cursor.Report(s);
  if (done->collides) return batch.End();

  cursor.SelectRecordOrder();
  ResultCursor writer = table.NewCursor();
  for (const int64_t recno : rows) {
    if (!cursor.Go(recno)) {
      if (!cursor.status().ok()) return cursor.Report(cursor.status());
      continue;
    }
    s = keep_from ? CopyRow(cursor, writer, to) : cursor.AssignText(ResultField::kSearch, to);
    if (!s.ok()) return s;
    ++done->rows;
  }
  return batch.End();
}

}  // namespace vabix
