#include "core/results/result_ops.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/ui/list_pane.h"
#include "core/ui/ui.h"

namespace vabix {

namespace {

constexpr int kProgressEvery = 50;

// `text` (cut to `width`) written over `key` from `at`.
void PutInKey(std::string& key, size_t at, std::string_view text, size_t width) {
  if (text.size() > width) text = text.substr(0, width);
  key.replace(at, text.size(), text);
}

// The ALL_TAG key of `subject`, `search` and `title`, built in a buffer the
// thread reuses: a lookup runs per link found and needs no allocation.
std::string_view AllTagKey(std::string_view subject, std::string_view search,
                           std::string_view title) {
  thread_local std::string key;
  key.assign(kAllTagKeyLength, ' ');
  PutInKey(key, 0, subject, kSubjectWidth);
  PutInKey(key, kSubjectWidth, search, kSearchWidth);
  PutInKey(key, kSubjectWidth + kSearchWidth, title, kTitleWidth);
  return key;
}

// The subject as SUBJECT stores it, blank-padded: ALL_TAG's keys of the
// subject's rows begin with it and lie together, where an unpadded seek
// lands first among other subjects that continue the title.
std::string SubjectKey(std::string_view subject) {
  std::string key(subject.substr(0, std::min(subject.size(), kSubjectWidth)));
  key.resize(kSubjectWidth, ' ');
  return key;
}

int64_t FindOn(ResultCursor& cursor, const CResult& result) {
  const std::string subject = result.subject();
  const std::string search = result.search();
  const std::string_view key = AllTagKey(subject, search, result.title());

  const std::string_view stored_subject = AsStored(subject, kSubjectWidth);
  const std::string_view stored_search = AsStored(search, kSearchWidth);
  const std::string_view stored_title = AsStored(result.title(), kTitleWidth);
  const std::string_view stored_url = AsStored(result.url(), kUrlWidth);

  cursor.SelectTag(ResultTag::kAll);
  if (cursor.Seek(key) != SeekOutcome::kFound) return 0;
  do {
    if (!cursor.FieldEquals(stored_subject, ResultField::kSubject) ||
        !cursor.FieldEquals(stored_search, ResultField::kSearch) ||
        !cursor.FieldEquals(stored_title, ResultField::kTitle)) {
      return 0;
    }
    if (cursor.FieldEquals(stored_url, ResultField::kUrl)) return cursor.RecordNumber();
  } while (cursor.Skip());
  return 0;
}

// Goes to the row `record_number` names, a number taken from the Results
// pane: only while it still names that row (no pack since the pane was
// filled, by this copy or another), so nothing is read from or written
// into another row.
bool GoToShownRow(CResultTable& table, ResultCursor& cursor, int64_t record_number) {
  return cursor.Go(record_number) && table.RecordNumbersHold();
}

// The checksum as "%10lld" writes it (right-aligned in ten, longer when it
// has more digits), into `text`; a row is stored without printf.
std::string_view CrcText(int64_t crc, char (&text)[32]) {
  constexpr size_t kWidth = 10;
  char digits[24];
  const auto [end, error] = std::to_chars(digits, digits + sizeof digits, crc);
  (void)error;  // an int64_t always fits in 24 characters
  const size_t n = static_cast<size_t>(end - digits);
  const size_t pad = n < kWidth ? kWidth - n : 0;
  std::memset(text, ' ', pad);
  std::memcpy(text + pad, digits, n);
  return std::string_view(text, pad + n);
}

}  // namespace

int64_t FindResult(CResultTable& table, const CResult& result) {
  if (!table.is_open()) return 0;
  ResultCursor cursor = table.NewCursor();
  return FindOn(cursor, result);
}

Status AddOrTouchResult(CResultTable& table, const CResult& result, const platform::Clock& clock) {
  if (!table.is_open()) return Status::Ok();
  ResultCursor cursor = table.NewCursor();
  if (FindOn(cursor, result) != 0) {
    // Only the time changes: status, type, viewed flag and the other times
    // stay, also for a deleted row.
    return cursor.AssignNumber(ResultField::kTagged, clock.Now());
  }
  // A lookup that failed (another copy held the table beyond the wait)
  // found nothing it can go by: appending would store the link twice.
  if (!cursor.status().ok()) return cursor.Report(cursor.status());
  cursor.AppendStart();
  const Status filled = PutResultFields(cursor, result);
  return filled.ok() ? cursor.Append() : filled;
}

Status PutResultFields(ResultCursor& cursor, const CResult& result) {
  const char type = result.type();
  const char gather = result.gather();
  const char status = result.status();
  const char viewed = result.viewed();
  // The first refusal ends the row: after a failed write nothing more is
  // stored anyway.
  Status s = cursor.AssignNumber(ResultField::kDateTime, result.first_found());
  if (s.ok()) s = cursor.AssignNumber(ResultField::kModified, result.modified());
  if (s.ok()) s = cursor.AssignNumber(ResultField::kTagged, result.tagged());
  if (s.ok()) s = cursor.AssignText(ResultField::kSubject, result.subject());
  if (s.ok()) s = cursor.AssignText(ResultField::kSearch, result.search());
  if (s.ok()) s = cursor.AssignText(ResultField::kTitle, result.title());
  if (s.ok()) s = cursor.AssignText(ResultField::kUrl, result.url());
  if (s.ok()) s = cursor.AssignText(ResultField::kType, std::string_view(&type, 1));
  if (s.ok()) s = cursor.AssignText(ResultField::kGather, std::string_view(&gather, 1));
  if (s.ok()) s = cursor.AssignText(ResultField::kStat, std::string_view(&status, 1));
  if (s.ok()) s = cursor.AssignText(ResultField::kViewed, std::string_view(&viewed, 1));
  char crc[32];
  if (s.ok()) s = cursor.AssignText(ResultField::kCrc, CrcText(result.crc(), crc));
  return s;
}

int LoadResult(CResultTable& table, CResult& result, int64_t record_number) {
  if (!table.is_open()) return 0;
  ResultCursor cursor = table.NewCursor();
  if (!GoToShownRow(table, cursor, record_number)) return 0;
  result.set_first_found(cursor.FieldNumber(ResultField::kDateTime));
  result.set_modified(cursor.FieldNumber(ResultField::kModified));
  result.set_tagged(cursor.FieldNumber(ResultField::kTagged));
  result.set_own_subject(cursor.FieldText(ResultField::kSubject));
  result.set_own_search(cursor.FieldText(ResultField::kSearch));
  result.set_title(cursor.FieldText(ResultField::kTitle));
  result.set_url(cursor.FieldText(ResultField::kUrl));
  result.set_type(cursor.FieldLetter(ResultField::kType));
  result.set_status(cursor.FieldLetter(ResultField::kStat));
  result.set_gather(cursor.FieldLetter(ResultField::kGather));
  result.set_viewed(cursor.FieldLetter(ResultField::kViewed));
  result.set_crc(std::strtoll(cursor.FieldText(ResultField::kCrc).c_str(), nullptr, 10));
  return 0;
}

Status SaveResult(CResultTable& table, const CResult& result, int64_t record_number) {
  if (!table.is_open()) return Status::Ok();
  ResultCursor cursor = table.NewCursor();
  if (!GoToShownRow(table, cursor, record_number)) return Status::Ok();
  return PutResultFields(cursor, result);
}

Status TouchResult(CResultTable& table, int64_t record_number, const platform::Clock& clock) {
  if (!table.is_open()) return Status::Ok();
  ResultCursor cursor = table.NewCursor();
  if (!GoToShownRow(table, cursor, record_number)) return Status::Ok();
  return cursor.AssignNumber(ResultField::kTagged, clock.Now());
}

int SetResultField(CResultTable& table, int64_t record_number, int column, char letter,
                   const RowTest& passes) {
  if (!table.is_open() || column < 1 || column > kResultFieldCount) return 0;
  ResultCursor cursor = table.NewCursor();
  if (!GoToShownRow(table, cursor, record_number)) return 0;
  if (!cursor.AssignText(static_cast<ResultField>(column), std::string_view(&letter, 1)).ok()) {
    return -1;
  }
  return (!passes || passes(cursor)) ? 1 : 0;
}

int StillShown(CResultTable& table, int64_t record_number, const RowTest& passes) {
  if (!table.is_open()) return 0;
  ResultCursor cursor = table.NewCursor();
  if (!GoToShownRow(table, cursor, record_number)) return 0;
  return (!passes || passes(cursor)) ? 1 : 0;
}

int DeleteResults(CResultTable& table, Ui& ui, ListPane& results_pane, bool confirm,
                  std::optional<std::string_view> subject, std::optional<std::string_view> search,
                  std::optional<std::string_view> title) {
  if (!table.is_open()) return 0;
  if (!subject) {
    ui.ShowMessage("Error", "Can't delete NULL SubjectTitle");
    return 0;
  }
  ResultCursor cursor = table.NewCursor();
  cursor.SelectTag(ResultTag::kAll);
  const std::string key = SubjectKey(*subject);
  const SeekOutcome seek = cursor.Seek(key);
  // The wait cursor while the rows are walked; the normal one while a
  // question is asked.
  ui.SetWaitCursor(true);
  struct Restore {
    Ui& ui;
    ~Restore() { ui.SetWaitCursor(false); }
  } restore{ui};
  if (seek == SeekOutcome::kEnd) return 0;
  int deleted = 0;
  do {
    // The key is the whole column: every row here is the subject's.
    if (cursor.FieldRaw(ResultField::kSubject) != key) break;
    if (search && !cursor.FieldEquals(AsStored(*search, kSearchWidth), ResultField::kSearch)) {
      continue;
    }
    if (title && !cursor.FieldEquals(AsStored(*title, kTitleWidth), ResultField::kTitle)) continue;
    // A row deleted before is hidden already: nobody is asked about it and
    // it is not counted twice.
    if (cursor.IsDeleted()) continue;
    if (confirm) {
      MessageBoxRequest question;
      question.caption = "Warning";
      question.text = "Are you sure you want to delete " + cursor.FieldText(ResultField::kTitle) +
                      " from SEARCH:" + std::string(search ? *search : "(null)") + "?";
      question.buttons = MsgButtons::kYesNo;
      ui.SetWaitCursor(false);
      const MsgAnswer answer = ui.ShowMessageBox(question);
      ui.SetWaitCursor(true);
      // The question lets other commands run; a table they closed or packed
      // ends the walk.
      if (!cursor.valid()) break;
      if (answer != MsgAnswer::kYes) continue;
    }
    if (!cursor.MarkDeleted().ok()) break;
    ++deleted;
    RemoveResultRow(results_pane, ui, cursor.RecordNumber());
  } while (cursor.Skip());
  return deleted;
}

int RemoveResultRow(ListPane& results_pane, Ui& ui, int64_t record_number) {
  const std::string text = std::to_string(record_number);
  for (size_t row = 0; row < results_pane.size(); ++row) {
    if (results_pane.Companion(row, 0) == text) {
      results_pane.RemoveAt(row);
      ui.SetCountPane(std::to_string(results_pane.size()));
      return 1;
    }
  }
  return 0;
}

Status ResetStatus(CResultTable& table, Ui& ui, std::optional<std::string_view> subject, char from,
                   char to) {
  if (!table.is_open()) return Status::Ok();
  ResultCursor cursor = table.NewCursor();
  // The rows between two pumps are changed under one lock; other copies
  // get their turn while messages are pumped.
  std::optional<ResultBatch> batch;
  batch.emplace(table);
  if (!batch->status().ok()) return batch->status();
  // Only the rows whose STAT is `from` change, and STAT_TAG holds them
  // together (in record order): a run's reset costs its rows, not a walk of
  // the subject's or the table's. Their numbers are taken first, since every
  // change moves a row out of that part of the tag.
  cursor.SelectTag(ResultTag::kStat);
  const std::string_view stored_subject = subject ? AsStored(*subject, kSubjectWidth) : "";
  const std::string_view from_text(&from, 1);
  std::vector<int64_t> rows;
  if (cursor.Seek(from_text) == SeekOutcome::kFound) {
    do {
      if (cursor.FieldLetter(ResultField::kStat) != from) break;
      if (!subject || cursor.FieldEquals(stored_subject, ResultField::kSubject)) {
        rows.push_back(cursor.RecordNumber());
      }
    } while (cursor.Skip());
  }
  cursor.SelectRecordOrder();
  const std::string_view to_text(&to, 1);
  long taken = 0;
  for (const int64_t row : rows) {
    ++taken;
    if (taken % kProgressEvery == 0) {
      Status ended = batch->End();
      if (!ended.ok()) return ended;
      ui.SetStatusText("Resetting Status - " + std::to_string(taken));
      ui.PumpMessages();
      if (!cursor.valid()) return Status::Ok();
      batch.emplace(table);
      if (!batch->status().ok()) return batch->status();
      // Another copy may have packed the table meanwhile.
      if (!cursor.valid()) return batch->End();
    }
    // Messages run meanwhile, or another copy, may have changed the row.
    if (!cursor.Go(row) || cursor.FieldLetter(ResultField::kStat) != from) continue;
    if (subject && !cursor.FieldEquals(stored_subject, ResultField::kSubject)) continue;
    Status s = cursor.AssignText(ResultField::kStat, to_text);
    if (!s.ok()) return s;
  }
  return batch->End();
}

ResultCounts CountResults(CResultTable& table, Ui& ui) {
  ResultCounts counts;
  if (!table.is_open()) return counts;
  ResultCursor cursor = table.NewCursor();
  if (cursor.Top()) {
    long visited = 0;
    do {
      ++visited;
      if (visited % kProgressEvery == 0) {
        ui.SetStatusText("Scanning " + std::to_string(cursor.RecordNumber()));
        ui.PumpMessages();
        if (!cursor.valid()) return counts;
      }
      switch (cursor.FieldLetter(ResultField::kStat)) {
        case 'N':
          ++counts.status_new;
          break;
        case 'O':
          ++counts.status_old;
          break;
        case 'M':
          ++counts.status_modified;
          break;
        case 'R':
          ++counts.status_rejected;
          break;
        default:
          break;
      }
      if (cursor.FieldLetter(ResultField::kStat) != 'R') ++counts.valid;
      switch (cursor.FieldLetter(ResultField::kType)) {
        case 'N':
          ++counts.type_not_monitored;
          break;
        case 'D':
          ++counts.type_monitored;
          break;
        default:
          break;
      }
      switch (cursor.FieldLetter(ResultField::kViewed)) {
        case 'Y':
          ++counts.viewed;
          break;
        case 'N':
          ++counts.not_viewed;
          break;
        default:
          break;
      }
    } while (cursor.Skip());
  }
  counts.total = cursor.TableRecordCount();
  ui.SetStatusText("");
  return counts;
}

MessageBoxRequest PackMessage(int code) {
  MessageBoxRequest box;
  box.caption = "Notice";
  switch (code) {
    case 0:
      box.text = "Database pack successfully completed.";
      break;
    case 20:
      box.text = "Re-indexing would result in non-unique key index - Index out of date.";
      break;
    case 50:
      box.text = "Database could not be locked for pack.";
      break;
    default:
      box.caption = "Error";
      box.text = "Error " + std::to_string(code) + " during pack";
      break;
  }
  return box;
}

int PackResults(CResultTable& table, Ui& ui) {
  if (!table.is_open()) return 0;
  const int code = table.Pack();
  // A pack that could not write has been reported by the table, naming the
  // file and the reason; the box would only repeat its number.
  if (code == 0 || table.write_failure().ok()) ui.ShowMessageBox(PackMessage(code));
  return code;
}

}  // namespace vabix
