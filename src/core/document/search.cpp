#include "core/document/search.h"

#include "core/document/subject.h"
#include "platform/profile.h"

namespace vabix {

CSearch::CSearch(CSubject& subject, int number)
    : subject_(subject),
      title_(platform::ReadProfileString(subject.file_path(), std::to_string(number), "Title",
                                         "None", kMaxTitle + 1)),
      number_(number) {}

}  // namespace vabix
