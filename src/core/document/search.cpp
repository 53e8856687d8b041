/*
 * Reads a search's title from its own section of the subject's file, with "None" for a missing
 * title.
 */
#include "core/document/search.h"

#include "core/document/subject.h"
#include "platform/profile.h"

namespace vabix {

CSearch::CSearch(CSubject& subject, int number) : subject_(subject), number_(number) {
  ReadTitle();
}

void CSearch::ReadTitle() {
  title_ =
      platform::ReadProfileString(subject_.file_path(), section(), "Title", "None", kMaxTitle + 1);
}

}  // namespace vabix
