#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/status.h"
#include "platform/clock.h"

namespace vabix {

class CSearch;
class CResultTable;

// One result in memory: a short-lived copy of a row of the results table,
// made, used and dropped by one operation. Texts keep at most the lengths
// below (longer values are cut when set); letters are the literal codes the
// table stores.
class CResult {
 public:
  static constexpr size_t kMaxSubject = 80;
  static constexpr size_t kMaxSearch = 80;
  static constexpr size_t kMaxTitle = 80;
  static constexpr size_t kMaxUrl = 512;

  // Without owner: the record a row is loaded into. The three times are the
  // clock's current time; the letters are "N"; texts empty; crc 0.
  explicit CResult(const platform::Clock& clock = platform::DefaultClock());
  // With an owner search (a result added by hand). `owner` must outlive the
  // record.
  explicit CResult(const CSearch* owner, const platform::Clock& clock = platform::DefaultClock());
  // A link a search found: title and URL are copied after TrimBlanks, the
  // status is "R" when `rejected`, and the record is stored at once with
  // AddOrTouchResult in `table` (nothing is stored when the table has no
  // open handle); store_status() tells how that went.
  CResult(const CSearch* owner, std::string_view title, std::string_view url, bool rejected,
          CResultTable& table, const platform::Clock& clock = platform::DefaultClock());

  const CSearch* owner() const { return owner_; }
  // The outcome of the store the link constructor made; ok for the others.
  const Status& store_status() const { return store_status_; }

  // With an owner these are its subject's title and its own title; without,
  // the record's own copies.
  std::string subject() const;
  std::string search() const;

  const std::string& title() const { return title_; }
  const std::string& url() const { return url_; }
  char type() const { return type_; }
  char status() const { return status_; }
  char gather() const { return gather_; }
  char viewed() const { return viewed_; }
  int64_t first_found() const { return first_found_; }
  int64_t modified() const { return modified_; }
  int64_t tagged() const { return tagged_; }
  int64_t crc() const { return crc_; }

  void set_first_found(int64_t t) { first_found_ = t; }
  void set_modified(int64_t t) { modified_ = t; }
  void set_tagged(int64_t t) { tagged_ = t; }
  void set_crc(int64_t crc) { crc_ = crc; }
  void set_own_subject(std::string_view text);
  void set_own_search(std::string_view text);
  void set_title(std::string_view text);
  void set_url(std::string_view text);
  void set_type(char letter) { type_ = letter; }
  void set_status(char letter) { status_ = letter; }
  void set_gather(char letter) { gather_ = letter; }
  void set_viewed(char letter) { viewed_ = letter; }

 private:
  const CSearch* owner_ = nullptr;
  std::string subject_;
  std::string search_;
  std::string title_;
  std::string url_;
  int64_t first_found_;
  int64_t modified_;
  int64_t tagged_;
  char type_ = 'N';
  char status_ = 'N';
  char gather_ = 'N';
  char viewed_ = 'N';
  int64_t crc_ = 0;
  Status store_status_;
};

}  // namespace vabix
