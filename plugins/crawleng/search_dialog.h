#pragma once

#include <string>
#include <string_view>

#include "definition.h"

class QWidget;

// "WebCrawler Search": one search's title, keywords, hits and And switch.
namespace crawleng {

// Runs the dialog, owned by `owner` (may be null), on `record` (read from
// its section). OK takes the title (79 characters at most), the keywords
// (512), the hits entry (the stored text stays when none is selected) and
// the And box into the record, writes all keys and returns 1; Cancel
// returns 2 and writes nothing; -1 when there is no Qt application to show
// the dialog in.
int RunSearchDialog(QWidget* owner, SearchRecord& record);

}  // namespace crawleng
