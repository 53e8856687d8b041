/*
 * Builds result records and keeps their texts within the length limits. The constructors chain, so
 * one clock reading fills all three times, and the link constructor goes on to store the record in
 * the table.
 */
#include "core/results/result.h"

#include "base/strings.h"
#include "core/document/search.h"
#include "core/document/subject.h"
#include "core/results/result_ops.h"

namespace vabix {

namespace {
std::string CopyCut(std::string_view text, size_t max_len) {
  return std::string(CutTo(text, max_len));
}
}  // namespace

CResult::CResult(const platform::Clock& clock) : CResult(nullptr, clock) {}

CResult::CResult(const CSearch* owner, const platform::Clock& clock) : owner_(owner) {
  const int64_t now = clock.Now();
  first_found_ = now;
  modified_ = now;
  tagged_ = now;
}

CResult::CResult(const CSearch* owner, std::string_view title, std::string_view url, bool rejected,
                 CResultTable& table, const platform::Clock& clock)
    : CResult(owner, clock) {
  set_title(TrimmedCopy(title));
  set_url(TrimmedCopy(url));
  if (rejected) status_ = 'R';
  // The store comes last because it works on this record, whose title, URL and status must be set
  // by then.
  store_status_ = AddOrTouchResult(table, *this, clock);
}

std::string CResult::subject() const {
  // An owner hides subject_, so set_own_subject does not show on an owned record; search() works
  // the same way.
  return owner_ != nullptr ? owner_->subject().title() : subject_;
}
std::string CResult::search() const { return owner_ != nullptr ? owner_->title() : search_; }

void CResult::set_own_subject(std::string_view text) { subject_ = CopyCut(text, kMaxSubject); }
void CResult::set_own_search(std::string_view text) { search_ = CopyCut(text, kMaxSearch); }
void CResult::set_title(std::string_view text) { title_ = CopyCut(text, kMaxTitle); }
void CResult::set_url(std::string_view text) { url_ = CopyCut(text, kMaxUrl); }

}  // namespace vabix
